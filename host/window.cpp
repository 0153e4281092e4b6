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
#include <memory>
#include <mutex>
#include <thread>

#include "host/capture.h"
#include "host/driver.h"
#include "host/error.h"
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
    try {
        write_png(name, image);
        report_error(errors, "screenshot saved as " + std::string(name));
    } catch (const Error& e) {
        report_error(errors, e.what());
    }
}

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
    sdl->window = SDL_CreateWindow("Afterglow", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   320 * scale, 240 * scale, flags);
    if (sdl->window)
        sdl->renderer = SDL_CreateRenderer(sdl->window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (sdl->window && !sdl->renderer)
        sdl->renderer = SDL_CreateRenderer(sdl->window, -1, 0);
    if (!sdl->renderer)
        throw Error(std::string("no window available: ") + SDL_GetError() + " (use --headless)");
    return sdl;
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

// Wakes the host thread's event wait from the show thread.
class Waker {
  public:
    Waker() : type_(SDL_RegisterEvents(1)) {}
    void wake() const {
        if (type_ == static_cast<Uint32>(-1))
            return;
        SDL_Event event{};
        event.type = type_;
        SDL_PushEvent(&event);
    }

  private:
    Uint32 type_;
};

// The host thread's side of a windowed run: the window's events, the keys
// handed to the show, and the newest image presented.
class WindowLoop {
  public:
    WindowLoop(const Options& options, SdlWindow& sdl, BoundaryDriver& driver, Mailbox& mailbox,
               std::chrono::nanoseconds period, std::ostream& errors)
        : sdl_(sdl), driver_(driver), mailbox_(mailbox), period_(period), errors_(errors),
          presenter_(sdl.window, sdl.renderer, options.integer_scale),
          fullscreen_(options.fullscreen) {}

    Presenter& presenter() { return presenter_; }

    // Runs until `done`; presents every refresh when `follow_presents`,
    // ticking `refresh` for the show thread.
    void run(const std::atomic<bool>& done, bool follow_presents, RefreshClock& refresh,
             const std::string& first_mode) {
        title_mode_ = first_mode;
        SDL_StartTextInput();
        auto last_present = std::chrono::steady_clock::now();
        while (!done.load()) {
            bool redraw = follow_presents; // then every refresh is presented
            SDL_Event event;
            if (follow_presents ? SDL_PollEvent(&event) : SDL_WaitEventTimeout(&event, 100)) {
                do
                    redraw |= handle(event);
                while (SDL_PollEvent(&event));
            }
            redraw |= take_image();
            if (redraw)
                presenter_.draw();
            if (follow_presents) {
                auto now = std::chrono::steady_clock::now();
                if (now - last_present <
                    period_ / 2) { // no vsync: keep to the refresh by the clock
                    std::this_thread::sleep_until(last_present + period_);
                    now = std::chrono::steady_clock::now();
                }
                last_present = now;
                refresh.tick();
            }
        }
        SDL_StopTextInput();
    }

  private:
    // One event; true when the window must be drawn again.
    bool handle(const SDL_Event& event) {
        switch (event.type) {
        case SDL_QUIT:
            driver_.request_end(0); // closing the window ends the run
            return false;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE)
                driver_.request_end(0);
            return event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                   event.window.event == SDL_WINDOWEVENT_EXPOSED;
        case SDL_KEYDOWN:
            return key_down(event.key);
        case SDL_TEXTINPUT:
            if (!(SDL_GetModState() & KMOD_ALT))
                for (const machine::Key& key : keys_from_text(event.text.text))
                    driver_.hand_key(key);
            return false;
        default:
            return false;
        }
    }

    bool key_down(const SDL_KeyboardEvent& key) {
        if (is_screenshot_key(key.keysym.sym, key.keysym.mod)) {
            if (!key.repeat)
                save_screenshot(frame_, frame_number_, errors_);
            return false;
        }
        if (is_fullscreen_toggle(key.keysym.sym, key.keysym.mod)) {
            if (key.repeat)
                return false;
            fullscreen_ = !fullscreen_;
            SDL_SetWindowFullscreen(sdl_.window, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
            return true;
        }
        if (auto show_key = key_from_keydown(key.keysym.sym, key.keysym.mod))
            driver_.hand_key(*show_key);
        return false;
    }

    // Uploads the show's newest image, if any; true when there was one.
    bool take_image() {
        if (!mailbox_.take(frame_, mode_, frame_number_))
            return false;
        presenter_.upload(frame_);
        if (mode_ != title_mode_) {
            presenter_.set_title(mode_);
            title_mode_ = mode_;
        }
        return true;
    }

    SdlWindow& sdl_;
    BoundaryDriver& driver_;
    Mailbox& mailbox_;
    std::chrono::nanoseconds period_;
    std::ostream& errors_;
    Presenter presenter_;
    bool fullscreen_;
    machine::Image frame_;
    uint64_t frame_number_ = 0;
    std::string mode_, title_mode_;
};

} // namespace

int run_windowed(const Options& options, const machine::CardProfile& card,
                 const std::string& data_dir, std::ostream& errors) {
    std::unique_ptr<SdlWindow> sdl;
    try {
        sdl = open_window(options);
    } catch (const Error& e) {
        report_error(errors, e.what());
        return kExitHostError;
    }
    const uint32_t refresh = refresh_millihz(options, sdl->window);
    const uint32_t pace_millihz = refresh ? refresh : 70000u;
    // The kit says once what the sound falls back to and why.
    kit::Options sound = kit_options(options, false, refresh);
    sound.tell = [&errors](const std::string& line) { report_error(errors, line); };
    if (const std::string why = kit::unavailable_sound(sound); !why.empty()) {
        report_error(errors, why);
        return kExitHostError;
    }

    machine::Machine machine(machine_config(options, card, data_dir));
    kit::MusicKit music(machine, sound);
    BoundaryDriver driver(options, machine, music, errors);
    driver.prepare();

    // The show keeps to the window's presents, one per refresh of its
    // display (with vsync, or timed when the display gives none); with --rate
    // it keeps to a clock of that rate instead.
    const std::chrono::nanoseconds period(1000000000000ull / pace_millihz);
    const bool follow_presents = !options.rate_given;
    Mailbox mailbox;
    Waker waker;
    WindowLoop loop(options, *sdl, driver, mailbox, period, errors);
    loop.presenter().set_title(machine.display_mode().name());
    loop.presenter().draw();
    Pacer pacer(period);
    RefreshClock refresh_clock;
    uint64_t refreshes_seen = 0; // show thread only
    driver.before = [&](machine::Boundary kind) {
        if (options.speed != Speed::Display && kind != machine::Boundary::KeyWait)
            return;
        if (follow_presents)
            refresh_clock.wait_next(refreshes_seen, 4 * period);
        else
            pacer.wait();
    };
    driver.wants_image = [&] { return mailbox.wanted(); };
    driver.on_image = [&](machine::Image& image, const std::string& mode) {
        mailbox.put(image, mode, machine.boundaries());
        waker.wake();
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
        waker.wake();
    });
    loop.run(done, follow_presents, refresh_clock, machine.display_mode().name());
    show.join();
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    binding.release();
    driver.finish();
    driver.report_stats(stats, took.count());
    return status;
}

} // namespace host
