// presenter.h: the SDL2 window and its drawing, on the host thread.
#pragma once

#include <SDL.h>
#include <algorithm>
#include <memory>
#include <string>

#include "host/layout.h"
#include "host/options.h"
#include "machine/machine.h"

namespace host {

// The window's drawing: the image is enlarged by an integer factor with
// sharp pixels, then scaled smoothly into the 4:3 area, with black bars.
class Presenter {
  public:
    Presenter(SDL_Window* window, SDL_Renderer* renderer, bool integer_only)
        : window_(window), renderer_(renderer), integer_only_(integer_only) {}
    ~Presenter() {
        if (message_)
            SDL_DestroyTexture(message_);
        if (panel_)
            SDL_DestroyTexture(panel_);
        if (prescaled_)
            SDL_DestroyTexture(prescaled_);
        if (source_)
            SDL_DestroyTexture(source_);
    }
    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;

    void upload(const machine::Image& image) {
        if (image.width <= 0 || image.height <= 0)
            return;
        if (!source_ || image.width != width_ || image.height != height_) {
            if (source_)
                SDL_DestroyTexture(source_);
            source_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24,
                                        SDL_TEXTUREACCESS_STREAMING, image.width, image.height);
            if (!source_)
                return;
            SDL_SetTextureScaleMode(source_, SDL_ScaleModeNearest);
            width_ = image.width;
            height_ = image.height;
        }
        SDL_UpdateTexture(source_, nullptr, image.rgb.data(), image.width * 3);
    }

    // The panel beside the picture: `panel_width` pixels of the window's
    // right side (0: none), drawn from `panel` when given (enlarged by a
    // whole factor when `panel_width` holds it more than once).
    void set_panel(int panel_width, const machine::Image* panel) {
        panel_width_ = panel_width;
        if (!panel || panel->width <= 0)
            return;
        if (!panel_ || panel->width != panel_w_ || panel->height != panel_h_) {
            if (panel_)
                SDL_DestroyTexture(panel_);
            panel_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24,
                                       SDL_TEXTUREACCESS_STREAMING, panel->width, panel->height);
            if (panel_)
                SDL_SetTextureScaleMode(panel_, SDL_ScaleModeNearest);
            panel_w_ = panel->width;
            panel_h_ = panel->height;
        }
        if (panel_)
            SDL_UpdateTexture(panel_, nullptr, panel->rgb.data(), panel->width * 3);
    }
    // The on-screen message over the picture's top left corner (width 0:
    // none), enlarged by a whole factor with the window.
    void set_message(const machine::Image& message) {
        if (message_)
            SDL_DestroyTexture(message_);
        message_ = nullptr;
        if (message.width <= 0)
            return;
        message_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STATIC,
                                     message.width, message.height);
        if (message_) {
            SDL_UpdateTexture(message_, nullptr, message.rgb.data(), message.width * 3);
            SDL_SetTextureScaleMode(message_, SDL_ScaleModeNearest);
        }
        message_w_ = message.width;
        message_h_ = message.height;
    }
    // The window's size in pixels of the renderer.
    void output_size(int& w, int& h) const { SDL_GetRendererOutputSize(renderer_, &w, &h); }

    void draw() {
        int out_w = 0, out_h = 0;
        SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        const int panel_w = std::min(panel_width_, out_w / 2);
        if (panel_ && panel_w > 0) {
            // A panel given narrower than its place is enlarged by the
            // whole factor that fills it, with sharp pixels.
            const int factor = std::max(1, panel_w / std::max(panel_w_, 1));
            SDL_Rect dest{out_w - panel_w, 0, std::min(panel_w, panel_w_ * factor),
                          std::min(out_h, panel_h_ * factor)};
            SDL_Rect src{0, 0, dest.w / factor, dest.h / factor};
            SDL_RenderCopy(renderer_, panel_, &src, &dest);
        }
        out_w -= panel_w;
        Rect area = letterbox_4x3(out_w, out_h);
        if (source_ && area.w > 0 && integer_only_) {
            Rect r = integer_placement(width_, height_, area);
            SDL_Rect dest{r.x, r.y, r.w, r.h};
            SDL_RenderCopy(renderer_, source_, nullptr, &dest); // nearest: sharp
        } else if (source_ && area.w > 0) {
            SDL_Rect dest{area.x, area.y, area.w, area.h};
            SDL_Texture* shown = prescale(area);
            SDL_RenderCopy(renderer_, shown ? shown : source_, nullptr, &dest);
        }
        if (message_ && area.w > 0) {
            const int factor = std::max(1, area.h / 360);
            SDL_Rect dest{area.x + 8 * factor, area.y + 8 * factor, message_w_ * factor,
                          message_h_ * factor};
            SDL_RenderCopy(renderer_, message_, nullptr, &dest);
        }
        SDL_RenderPresent(renderer_);
    }

    void set_title(const std::string& mode) {
        // Plain ASCII, so that WM_NAME reads as _NET_WM_NAME does.
        std::string title = "Afterglow - " + mode;
        SDL_SetWindowTitle(window_, title.c_str());
    }

  private:
    SDL_Texture* prescale(const Rect& area) {
        if (!SDL_RenderTargetSupported(renderer_))
            return nullptr;
        int factor = prescale_factor(width_, height_, area);
        int w = width_ * factor, h = height_ * factor;
        if (!prescaled_ || w != pre_w_ || h != pre_h_) {
            if (prescaled_)
                SDL_DestroyTexture(prescaled_);
            prescaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888,
                                           SDL_TEXTUREACCESS_TARGET, w, h);
            if (!prescaled_)
                return nullptr;
            SDL_SetTextureScaleMode(prescaled_, SDL_ScaleModeLinear);
            pre_w_ = w;
            pre_h_ = h;
        }
        SDL_SetRenderTarget(renderer_, prescaled_);
        SDL_RenderCopy(renderer_, source_, nullptr, nullptr);
        SDL_SetRenderTarget(renderer_, nullptr);
        return prescaled_;
    }

    SDL_Window* window_;
    SDL_Renderer* renderer_;
    bool integer_only_;
    SDL_Texture* source_ = nullptr;
    SDL_Texture* prescaled_ = nullptr;
    SDL_Texture* panel_ = nullptr;
    SDL_Texture* message_ = nullptr;
    int message_w_ = 0, message_h_ = 0;
    int width_ = 0, height_ = 0, pre_w_ = 0, pre_h_ = 0;
    int panel_width_ = 0, panel_w_ = 0, panel_h_ = 0;
};

struct SdlWindow {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SdlWindow() = default;
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;
    ~SdlWindow() {
        if (renderer)
            SDL_DestroyRenderer(renderer);
        if (window)
            SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_Quit(); // after the kit has given its audio back: SDL frees what it keeps
    }
};

// Opens the window and its renderer; throws host::Error when there is none
// to open.
std::unique_ptr<SdlWindow> open_window(const Options& options);

// The usable bounds of display `display` (the screen less its panels);
// empty when SDL cannot tell.
Rect usable_bounds(int display);

// The refresh rate the kit times the show by: the display's, unless --rate
// says otherwise; 0 when neither is known.
uint32_t refresh_millihz(const Options& options, SDL_Window* window);

} // namespace host
