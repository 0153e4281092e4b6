// window.cpp: the windowed run. The host thread runs the SDL2 event loop and
// the window; the show thread runs the show. At each frame boundary the show
// thread scans the display out into a mailbox that the window presents at its
// own pace.
#include <SDL.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <mutex>
#include <thread>

#include "host/capture.h"
#include "host/driver.h"
#include "host/keymap.h"
#include "host/layout.h"
#include "kit/kit.h"

namespace host {

namespace {

// The newest finished image of the display, handed from the show thread to
// the window. The show thread scans out only when the window has taken the
// previous image.
class Mailbox {
  public:
    bool wanted() const { return wanted_.load(); }
    void put(machine::Image& image, const std::string& mode, uint64_t frame) {
        std::lock_guard lock(mutex_);
        std::swap(image_, image);
        mode_ = mode;
        frame_ = frame;
        fresh_ = true;
        wanted_.store(false);
    }
    bool take(machine::Image& image, std::string& mode, uint64_t& frame) {
        std::lock_guard lock(mutex_);
        if (!fresh_)
            return false;
        std::swap(image_, image);
        mode = mode_;
        frame = frame_;
        fresh_ = false;
        wanted_.store(true);
        return true;
    }

  private:
    std::mutex mutex_;
    machine::Image image_;
    std::string mode_;
    uint64_t frame_ = 0;
    bool fresh_ = false;
    std::atomic<bool> wanted_{true};
};

// Lets the show pass at most one frame boundary per display refresh.
class Pacer {
  public:
    explicit Pacer(std::chrono::nanoseconds period) : period_(period) {}
    void wait() {
        auto now = std::chrono::steady_clock::now();
        if (!started_ || next_ + period_ < now) {
            started_ = true;
            next_ = now;
            return;
        }
        next_ += period_;
        std::this_thread::sleep_until(next_);
    }

  private:
    std::chrono::nanoseconds period_;
    std::chrono::steady_clock::time_point next_;
    bool started_ = false;
};

// Counts the window's presents, one per display refresh, so that the show
// thread can keep to them.
class RefreshClock {
  public:
    void tick() {
        {
            std::lock_guard lock(mutex_);
            count_++;
        }
        ticked_.notify_all();
    }
    // Waits for a refresh after `seen` (at most `timeout`) and updates `seen`.
    void wait_next(uint64_t& seen, std::chrono::nanoseconds timeout) {
        std::unique_lock lock(mutex_);
        ticked_.wait_for(lock, timeout, [&] { return count_ > seen; });
        seen = count_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable ticked_;
    uint64_t count_ = 0;
};

// The window's drawing: the image is enlarged by an integer factor with
// sharp pixels, then scaled smoothly into the 4:3 area, with black bars.
class Presenter {
  public:
    Presenter(SDL_Window* window, SDL_Renderer* renderer, bool integer_only)
        : window_(window), renderer_(renderer), integer_only_(integer_only) {}
    ~Presenter() {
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

    void draw() {
        int out_w = 0, out_h = 0;
        SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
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
        SDL_RenderPresent(renderer_);
    }

    void set_title(const std::string& mode) {
        std::string title = "Afterglow \xe2\x80\x94 " + mode;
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
    int width_ = 0, height_ = 0, pre_w_ = 0, pre_h_ = 0;
};

// Alt+S: the picture on screen as a PNG in the current directory, named by
// date and frame.
void save_screenshot(const machine::Image& image, uint64_t frame, std::ostream& errors) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    char name[96];
    std::snprintf(name, sizeof name, "afterglow-%s-frame%06llu.png", stamp,
                  static_cast<unsigned long long>(frame));
    std::string error;
    if (write_png(name, image, error))
        errors << "afterglow: screenshot saved as " << name << std::endl;
    else
        errors << "afterglow: " << error << std::endl;
}

struct SdlWindow {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    ~SdlWindow() {
        if (renderer)
            SDL_DestroyRenderer(renderer);
        if (window)
            SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_Quit(); // after the kit has given its audio back: SDL frees what it keeps
    }
};

} // namespace

int run_windowed(const Options& options, const machine::CardProfile& card,
                 const std::string& data_dir, std::ostream& errors) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        errors << "afterglow: no window available: " << SDL_GetError() << " (use --headless)"
               << std::endl;
        return kExitHostError;
    }
    SdlWindow sdl;
    // SDL falls back to drivers that show nothing; they count as no window
    // unless asked for by name.
    const char* video_driver = SDL_GetCurrentVideoDriver();
    if (video_driver && !std::getenv("SDL_VIDEODRIVER") &&
        (std::strcmp(video_driver, "offscreen") == 0 || std::strcmp(video_driver, "dummy") == 0)) {
        errors << "afterglow: no window available: no display found (use --headless)" << std::endl;
        return kExitHostError;
    }
    const int scale = options.scale > 0 ? options.scale : 3;
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.fullscreen)
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    sdl.window = SDL_CreateWindow("Afterglow", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  320 * scale, 240 * scale, flags);
    if (sdl.window)
        sdl.renderer = SDL_CreateRenderer(sdl.window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (sdl.window && !sdl.renderer)
        sdl.renderer = SDL_CreateRenderer(sdl.window, -1, 0);
    if (!sdl.renderer) {
        errors << "afterglow: no window available: " << SDL_GetError() << " (use --headless)"
               << std::endl;
        return kExitHostError;
    }

    // The kit times the show by the display's refresh, unless --rate says otherwise.
    uint32_t refresh_millihz = 0;
    SDL_DisplayMode display{};
    if (SDL_GetCurrentDisplayMode(SDL_GetWindowDisplayIndex(sdl.window), &display) == 0 &&
        display.refresh_rate > 0)
        refresh_millihz = static_cast<uint32_t>(display.refresh_rate) * 1000u;
    if (options.rate_given)
        refresh_millihz = options.rate_millihz;
    const uint32_t pace_millihz = refresh_millihz ? refresh_millihz : 70000u;

    machine::Machine machine(machine_config(options, card, data_dir));
    kit::MusicKit music(machine, kit_options(options, false, refresh_millihz));

    BoundaryDriver driver(options, machine, music, errors);
    driver.prepare();

    Presenter presenter(sdl.window, sdl.renderer, options.integer_scale);
    presenter.set_title(machine.display_mode().name());
    presenter.draw();
    Mailbox mailbox;
    const Uint32 wake = SDL_RegisterEvents(1);
    auto wake_host = [wake] {
        if (wake == static_cast<Uint32>(-1))
            return;
        SDL_Event event{};
        event.type = wake;
        SDL_PushEvent(&event);
    };
    // The show keeps to the window's presents, one per refresh of its
    // display (with vsync, or timed when the display gives none); with --rate
    // it keeps to a clock of that rate instead.
    const std::chrono::nanoseconds period(1000000000000ull / pace_millihz);
    const bool follow_presents = !options.rate_given;
    Pacer pacer(period);
    RefreshClock refresh;
    uint64_t refreshes_seen = 0; // show thread only
    driver.before = [&](machine::Boundary kind) {
        if (options.speed != Speed::Display && kind != machine::Boundary::KeyWait)
            return;
        if (follow_presents)
            refresh.wait_next(refreshes_seen, 4 * period);
        else
            pacer.wait();
    };
    driver.wants_image = [&] { return mailbox.wanted(); };
    driver.on_image = [&](machine::Image& image, const std::string& mode) {
        mailbox.put(image, mode, machine.boundaries());
        wake_host();
    };
    ShowBinding binding(machine, music, driver);

    std::atomic<bool> done{false};
    int status = 0;
    RunStats stats;
    driver.start_clock();
    auto start = std::chrono::steady_clock::now();
    std::thread show([&] {
        status = run_show_main(&stats.show_cpu_seconds);
        done.store(true);
        wake_host();
    });

    SDL_StartTextInput();
    machine::Image frame;
    uint64_t frame_number = 0;
    std::string mode, title_mode = machine.display_mode().name();
    bool fullscreen = options.fullscreen;
    auto last_present = std::chrono::steady_clock::now();
    while (!done.load()) {
        bool redraw = follow_presents; // then every refresh is presented
        SDL_Event event;
        if (follow_presents ? SDL_PollEvent(&event) : SDL_WaitEventTimeout(&event, 100)) {
            do {
                switch (event.type) {
                case SDL_QUIT:
                    driver.request_end(0); // closing the window ends the run
                    break;
                case SDL_WINDOWEVENT:
                    if (event.window.event == SDL_WINDOWEVENT_CLOSE)
                        driver.request_end(0);
                    else if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                             event.window.event == SDL_WINDOWEVENT_EXPOSED)
                        redraw = true;
                    break;
                case SDL_KEYDOWN:
                    if (is_screenshot_key(event.key.keysym.sym, event.key.keysym.mod)) {
                        if (!event.key.repeat)
                            save_screenshot(frame, frame_number, errors);
                    } else if (is_fullscreen_toggle(event.key.keysym.sym, event.key.keysym.mod)) {
                        if (!event.key.repeat) {
                            fullscreen = !fullscreen;
                            SDL_SetWindowFullscreen(sdl.window,
                                                    fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
                            redraw = true;
                        }
                    } else if (auto key =
                                   key_from_keydown(event.key.keysym.sym, event.key.keysym.mod)) {
                        driver.hand_key(*key);
                    }
                    break;
                case SDL_TEXTINPUT:
                    if (!(SDL_GetModState() & KMOD_ALT))
                        for (const machine::Key& key : keys_from_text(event.text.text))
                            driver.hand_key(key);
                    break;
                default:
                    break;
                }
            } while (SDL_PollEvent(&event));
        }
        if (mailbox.take(frame, mode, frame_number)) {
            presenter.upload(frame);
            if (mode != title_mode) {
                presenter.set_title(mode);
                title_mode = mode;
            }
            redraw = true;
        }
        if (redraw)
            presenter.draw();
        if (follow_presents) {
            auto now = std::chrono::steady_clock::now();
            if (now - last_present < period / 2) { // no vsync: keep to the refresh by the clock
                std::this_thread::sleep_until(last_present + period);
                now = std::chrono::steady_clock::now();
            }
            last_present = now;
            refresh.tick();
        }
    }
    show.join();
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    SDL_StopTextInput();
    binding.release();
    driver.finish();
    driver.report_stats(stats, took.count());
    return status;
}

} // namespace host
