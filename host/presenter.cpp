// presenter.cpp: opening the window.
#include "host/presenter.h"

#include <cstdlib>
#include <cstring>

#include "host/error.h"
#include "host/window_icon.h"

namespace host {

std::unique_ptr<SdlWindow> open_window(const Options& options) {
    // Without XDG_RUNTIME_DIR no Wayland display can be reached, and the
    // Wayland library would say so on standard error before SDL tries X11.
    if (!std::getenv("SDL_VIDEODRIVER") && !std::getenv("XDG_RUNTIME_DIR"))
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
            throw Error("no window available: no display (DISPLAY is not set); use --headless");
        throw Error(std::string("no window available: ") + SDL_GetError() + " (use --headless)");
    }
    auto sdl = std::make_unique<SdlWindow>();
    // SDL falls back to drivers that show nothing; they count as no window
    // unless asked for by name.
    const char* video_driver = SDL_GetCurrentVideoDriver();
    if (video_driver && !std::getenv("SDL_VIDEODRIVER") &&
        (std::strcmp(video_driver, "offscreen") == 0 || std::strcmp(video_driver, "dummy") == 0))
        throw Error("no window available: no display found (use --headless)");
    const int scale = options.scale > 0 ? options.scale : 3;
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.fullscreen)
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    // Within the screen, title bar and all, whatever --scale asks.
    const Rect usable = usable_bounds(0);
    const Rect placed = fit_window(320 * scale, 240 * scale, usable);
    const bool known = usable.w > 0 && usable.h > 0;
    sdl->window =
        SDL_CreateWindow("Afterglow", known ? placed.x : SDL_WINDOWPOS_CENTERED,
                         known ? placed.y : SDL_WINDOWPOS_CENTERED, placed.w, placed.h, flags);
    if (sdl->window)
        set_window_icon(sdl->window);
    if (sdl->window)
        sdl->renderer = SDL_CreateRenderer(sdl->window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (sdl->window && !sdl->renderer)
        sdl->renderer = SDL_CreateRenderer(sdl->window, -1, 0);
    if (!sdl->renderer)
        throw Error(std::string("no window available: ") + SDL_GetError() + " (use --headless)");
    return sdl;
}

Rect usable_bounds(int display) {
    SDL_Rect r{};
    if (SDL_GetDisplayUsableBounds(display, &r) != 0)
        return {};
    return {r.x, r.y, r.w, r.h};
}

// The refresh rate the kit times the show by: the display's, unless --rate
// says otherwise; 0 when neither is known.
uint32_t refresh_millihz(const Options& options, SDL_Window* window) {
    if (options.rate_given)
        return options.rate_millihz;
    SDL_DisplayMode display{};
    if (SDL_GetCurrentDisplayMode(SDL_GetWindowDisplayIndex(window), &display) == 0 &&
        display.refresh_rate > 0)
        return static_cast<uint32_t>(display.refresh_rate) * 1000u;
    return 0;
}

} // namespace host
