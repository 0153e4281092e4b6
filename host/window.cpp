// window.cpp: the windowed run. The host thread runs the SDL2 event loop and
// the window; the show thread runs the show. At each frame boundary the show
// thread copies the display's bytes into a mailbox; the window scans them out
// and presents them at its own pace.
#include <SDL.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "host/capture.h"
#include "host/config.h"
#include "host/driver.h"
#include "host/error.h"
#include "host/inspector.h"
#include "host/keymap.h"
#include "host/layout.h"
#include "host/panel.h"
#include "kit/kit.h"

namespace host {

namespace {

// The newest display, handed from the show thread to the window as a
// snapshot of its bytes, scanned out on the window's thread. The show thread
// takes a snapshot only when the window has taken the previous one.
class Mailbox {
  public:
    bool wanted() const { return wanted_.load(); }
    void put(machine::DisplaySnapshot& display, uint64_t frame) {
        std::lock_guard lock(mutex_);
        std::swap(display_, display);
        frame_ = frame;
        fresh_ = true;
        wanted_.store(false);
    }
    bool take(machine::DisplaySnapshot& display, uint64_t& frame) {
        std::lock_guard lock(mutex_);
        if (!fresh_)
            return false;
        std::swap(display_, display);
        frame = frame_;
        fresh_ = false;
        wanted_.store(true);
        return true;
    }

  private:
    std::mutex mutex_;
    machine::DisplaySnapshot display_;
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

// Alt+P: the show thread held at its frame boundary, with the kit paused
// (no tick, no sync, no sound) until resumed or the run ends.
class PauseGate {
  public:
    bool toggle() {
        std::lock_guard lock(mutex_);
        paused_ = !paused_;
        changed_.notify_all();
        return paused_;
    }
    bool paused() const {
        std::lock_guard lock(mutex_);
        return paused_;
    }
    void end() {
        std::lock_guard lock(mutex_);
        ended_ = true;
        changed_.notify_all();
    }
    // On the show thread, at a boundary.
    void hold(kit::MusicKit& music) {
        std::unique_lock lock(mutex_);
        if (!paused_ || ended_)
            return;
        music.set_paused(true);
        changed_.wait(lock, [&] { return !paused_ || ended_; });
        music.set_paused(false);
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool paused_ = false, ended_ = false;
};

// The window's drawing: the image is enlarged by an integer factor with
// sharp pixels, then scaled smoothly into the 4:3 area, with black bars.
class Presenter {
  public:
    Presenter(SDL_Window* window, SDL_Renderer* renderer, bool integer_only)
        : window_(window), renderer_(renderer), integer_only_(integer_only) {}
    ~Presenter() {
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
    // right side (0: none), drawn from `panel` when given.
    void set_panel(int panel_width, const machine::Image* panel) {
        panel_width_ = panel_width;
        if (!panel || panel->width <= 0)
            return;
        if (!panel_ || panel->width != panel_w_ || panel->height != panel_h_) {
            if (panel_)
                SDL_DestroyTexture(panel_);
            panel_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24,
                                       SDL_TEXTUREACCESS_STREAMING, panel->width, panel->height);
            panel_w_ = panel->width;
            panel_h_ = panel->height;
        }
        if (panel_)
            SDL_UpdateTexture(panel_, nullptr, panel->rgb.data(), panel->width * 3);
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
            SDL_Rect dest{out_w - panel_w, 0, std::min(panel_w, panel_w_),
                          std::min(out_h, panel_h_)};
            SDL_Rect src{0, 0, dest.w, dest.h};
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
    int width_ = 0, height_ = 0, pre_w_ = 0, pre_h_ = 0;
    int panel_width_ = 0, panel_w_ = 0, panel_h_ = 0;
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

// What the host keys act on besides the window: the kit's pause and volume,
// and the run again from its start that a seek asks for.
struct Controls {
    const Options& options;
    kit::MusicKit& music;
    PauseGate& gate;
    Inspector& inspector;
    uint32_t rate_millihz;           // frame boundaries a second, in mHz
    std::vector<std::string>& again; // set by a seek: the command line to run
};

// The command line of the run a seek to boundary `target` makes: the
// program again, replaying to `target` with the keys handed before it, at
// the volume, the fullscreen and the inspector as they are now.
std::vector<std::string> seek_command_line(const Options& options, uint64_t target,
                                           std::vector<ScriptedKey> keys, unsigned volume,
                                           bool mute, bool fullscreen, bool inspector) {
    std::vector<std::string> line;
    const std::vector<std::string>& given = options.command_line;
    for (std::size_t i = 0; i < given.size(); i++) {
        const std::string name = given[i].substr(0, given[i].find('='));
        if (name == "--start" || name == "--keys" || name == "--volume" || name == "--mute" ||
            name == "--fullscreen" || name == "--inspector") {
            if (given[i].find('=') == std::string::npos && option_takes_value(name))
                i++;
            continue;
        }
        line.push_back(given[i]);
    }
    std::vector<ScriptedKey> kept;
    for (const ScriptedKey& key : keys)
        if (key.frame <= target)
            kept.push_back(key);
    std::stable_sort(kept.begin(), kept.end(),
                     [](const ScriptedKey& a, const ScriptedKey& b) { return a.frame < b.frame; });
    if (const std::string script = format_key_script(kept); !script.empty())
        line.insert(line.end(), {"--keys", script});
    if (target != 0)
        line.insert(line.end(), {"--start", std::to_string(target)});
    line.insert(line.end(), {"--volume", std::to_string(volume)});
    if (mute)
        line.push_back("--mute");
    if (fullscreen)
        line.push_back("--fullscreen");
    if (inspector)
        line.push_back("--inspector");
    return line;
}

constexpr int kPanelWidth = (kPanelColumns + 1) * kGlyphWidth; // the inspector's, in pixels

// The host thread's side of a windowed run: the window's events, the keys
// handed to the show, and the newest image presented.
class WindowLoop {
  public:
    WindowLoop(const Options& options, SdlWindow& sdl, BoundaryDriver& driver, Mailbox& mailbox,
               std::chrono::nanoseconds period, std::ostream& errors, Controls controls)
        : sdl_(sdl), driver_(driver), mailbox_(mailbox), period_(period), errors_(errors),
          presenter_(sdl.window, sdl.renderer, options.integer_scale),
          fullscreen_(options.fullscreen), controls_(controls), inspector_(options.inspector) {
        if (inspector_)
            widen(true);
    }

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
            redraw |= update_panel();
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
            end(); // closing the window ends the run
            return false;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE)
                end();
            return event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                   event.window.event == SDL_WINDOWEVENT_EXPOSED;
        case SDL_KEYDOWN:
            return key_down(event.key);
        case SDL_TEXTINPUT:
            for (const machine::Key& key : router_.text(event.text.text))
                driver_.hand_key(key);
            return false;
        default:
            return false;
        }
    }

    bool key_down(const SDL_KeyboardEvent& key) {
        router_.key_down(key.keysym.mod);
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
            fit_window();
            return true;
        }
        if (auto action = host_action(key.keysym.sym, key.keysym.mod)) {
            if (!key.repeat || action->key == HostKey::Seek || action->key == HostKey::VolumeUp ||
                action->key == HostKey::VolumeDown)
                act(*action);
            return true;
        }
        if (auto show_key = key_from_keydown(key.keysym.sym, key.keysym.mod))
            driver_.hand_key(*show_key);
        return false;
    }

    void end() {
        driver_.request_end(0);
        controls_.gate.end();
    }

    // A host key held with Alt.
    void act(const HostAction& action) {
        switch (action.key) {
        case HostKey::Pause:
            paused_ = controls_.gate.toggle();
            presenter_.set_title(title_mode_ + (paused_ ? " - paused" : ""));
            break;
        case HostKey::Seek:
        case HostKey::SeekStart: {
            // In music time, from the time sought when a seek still runs.
            const uint64_t target = driver_.seek_frame(action);
            std::vector<ScriptedKey> keys = controls_.options.keys.keys();
            for (const ScriptedKey& key : driver_.handed_keys())
                keys.push_back(key);
            controls_.again = seek_command_line(controls_.options, target, keys, driver_.volume(),
                                                driver_.muted(), fullscreen_, inspector_);
            end();
            break;
        }
        case HostKey::VolumeUp:
        case HostKey::VolumeDown:
        case HostKey::Mute:
            if (driver_.change_volume(action.key))
                save_volume();
            break;
        case HostKey::Inspector:
            inspector_ = !inspector_;
            widen(inspector_);
            break;
        }
    }

    void save_volume() {
        const Options& o = controls_.options;
        if (o.no_config)
            return;
        const std::filesystem::path path =
            o.config_path.empty() ? default_config_path() : std::filesystem::path(o.config_path);
        if (path.empty())
            return;
        try {
            save_setting(path, "volume", std::to_string(driver_.volume()));
            save_setting(path, "mute", driver_.muted() ? "yes" : "no");
        } catch (const Error& e) {
            if (!told_config_) // once: the viewer goes on watching
                report_error(errors_, e.what());
            told_config_ = true;
        }
    }

    // The inspector's panel widens the window, so that the picture keeps
    // its size beside it; in fullscreen the window is widened when it leaves
    // fullscreen (fit_window).
    void widen(bool on) {
        presenter_.set_panel(on ? kPanelWidth : 0, nullptr);
        fit_window();
    }

    // The window's width with the panel when the inspector shows, without.
    void fit_window() {
        if (fullscreen_ || widened_ == inspector_)
            return;
        int w = 0, h = 0;
        SDL_GetWindowSize(sdl_.window, &w, &h);
        SDL_SetWindowSize(sdl_.window,
                          inspector_ ? w + kPanelWidth : std::max(w - kPanelWidth, 320), h);
        widened_ = inspector_;
    }

    bool replaying() const { return driver_.frame() < controls_.options.start; }

    // Draws the panel when it shows (with the inspector: the picture keeps
    // its size beside it; paused or seeking without, the title says so):
    // true when it was drawn anew.
    bool update_panel() {
        const bool seeking = replaying();
        if (seeking != title_seeking_) {
            title_seeking_ = seeking;
            presenter_.set_title(title_mode_ + (seeking ? " - seeking" : ""));
        }
        if (!inspector_) {
            if (!panel_shown_)
                return false;
            panel_shown_ = false; // the picture takes the window again
            presenter_.set_panel(0, nullptr);
            return true;
        }
        panel_shown_ = true;
        const auto now = std::chrono::steady_clock::now();
        if (now - panel_at_ < std::chrono::milliseconds(100))
            return false;
        panel_at_ = now;
        PanelText text;
        const uint64_t frame = driver_.frame();
        if (seeking) {
            text.lines.push_back("seeking to frame " + std::to_string(controls_.options.start));
            text.replay = controls_.options.start
                              ? static_cast<double>(frame) / controls_.options.start
                              : 1.0;
        }
        if (paused_)
            text.lines.push_back("paused (Alt+P resumes)");
        if (inspector_)
            inspect(frame, text);
        int w = 0, h = 0;
        presenter_.output_size(w, h);
        draw_panel(text, kPanelWidth, std::max(h, 64), panel_image_);
        presenter_.set_panel(kPanelWidth, &panel_image_);
        return true;
    }

    void inspect(uint64_t frame, PanelText& text) {
        char line[128];
        // One time throughout: the music heard, as the seeks count it.
        const double heard_ms = controls_.music.music_heard_ms().value_or(0);
        std::snprintf(line, sizeof line, "frame %llu  music time %.2f s",
                      static_cast<unsigned long long>(frame), heard_ms / 1000.0);
        text.lines.push_back(line);
        std::snprintf(line, sizeof line, "ticks %llu",
                      static_cast<unsigned long long>(controls_.music.timer_calls()));
        text.lines.push_back(line);
        const double span =
            frame_times_.empty()
                ? 0
                : std::chrono::duration<double>(frame_times_.back() - frame_times_.front()).count();
        std::snprintf(line, sizeof line, "%.1f frames/s  volume %u%s",
                      span > 0 ? (frame_times_.size() - 1) / span : 0.0, driver_.volume(),
                      driver_.muted() ? " (muted)" : "");
        text.lines.push_back(line);
        const kit::MusicPosition music = controls_.music.music_position();
        if (music.order >= 0) {
            std::snprintf(line, sizeof line, "music order %d pattern %d row %d", music.order,
                          music.pattern, music.row);
            text.lines.push_back(line);
            const auto ms = static_cast<long>(heard_ms);
            std::snprintf(line, sizeof line, "      %ld:%04.1f  loop %d", ms / 60000,
                          static_cast<double>(ms % 60000) / 1000.0, music.loops);
            text.lines.push_back(line);
        } else {
            text.lines.push_back("music: none playing");
        }
        text.lines.push_back("");
        for (std::string& shown : controls_.inspector.lines())
            text.lines.push_back(std::move(shown));
        text.lines.push_back("");
        text.lines.push_back("frame times, last 2 s");
        for (std::size_t i = 1; i < frame_times_.size(); i++)
            text.frame_ms.push_back(
                std::chrono::duration<double, std::milli>(frame_times_[i] - frame_times_[i - 1])
                    .count());
    }

    // Uploads the show's newest image, if any; true when there was one.
    bool take_image() {
        if (!mailbox_.take(display_, frame_number_))
            return false;
        machine::scan_out(display_, frame_);
        mode_ = display_.mode.name();
        const auto now = std::chrono::steady_clock::now();
        frame_times_.push_back(now);
        while (!frame_times_.empty() && now - frame_times_.front() > std::chrono::seconds(2))
            frame_times_.pop_front();
        presenter_.upload(frame_);
        if (mode_ != title_mode_) {
            presenter_.set_title(mode_ + (paused_ ? " - paused" : ""));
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
    machine::DisplaySnapshot display_;
    machine::Image frame_;
    uint64_t frame_number_ = 0;
    std::string mode_, title_mode_;
    Controls controls_;
    KeyRouter router_;
    bool inspector_, paused_ = false, told_config_ = false, panel_shown_ = false;
    bool widened_ = false;       // the window's width holds the panel
    bool title_seeking_ = false; // the title says the seek runs
    std::deque<std::chrono::steady_clock::time_point> frame_times_; // the last 2 s
    std::chrono::steady_clock::time_point panel_at_;
    machine::Image panel_image_;
};

} // namespace

namespace {

// One windowed run; a seek sets `again` to the command line of the next.
int run_window_once(const Options& options, const machine::CardProfile& card,
                    const std::string& data_dir, std::ostream& errors,
                    std::vector<std::string>& again) {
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
    kit::Options sound = native_kit_options(options, false, refresh);
    sound.tell = [&errors](const std::string& line) { report_error(errors, line); };
    if (const std::string why = kit::unavailable_sound(sound); !why.empty()) {
        report_error(errors, why);
        return kExitHostError;
    }

    machine::Machine machine(machine_config(options, card, data_dir));
    kit::MusicKit music(machine, sound);
    BoundaryDriver driver(options, machine, music, errors);
    driver.prepare();
    PauseGate gate;
    Inspector inspector;
    driver.observe = [&](uint64_t frame, const std::vector<uint8_t>& syncs) {
        inspector.observe(frame, syncs);
    };

    // The show keeps to the window's presents, one per refresh of its
    // display (with vsync, or timed when the display gives none); with --rate
    // it keeps to a clock of that rate instead.
    const std::chrono::nanoseconds period(1000000000000ull / pace_millihz);
    const bool follow_presents = !options.rate_given;
    Mailbox mailbox;
    Waker waker;
    WindowLoop loop(options, *sdl, driver, mailbox, period, errors,
                    Controls{options, music, gate, inspector, pace_millihz, again});
    loop.presenter().set_title(machine.display_mode().name());
    loop.presenter().draw();
    Pacer pacer(period);
    RefreshClock refresh_clock;
    uint64_t refreshes_seen = 0; // show thread only
    driver.before = [&](machine::Boundary kind) {
        // A seek's replay runs as fast as it goes, then the run keeps time.
        if (machine.boundaries() <= options.start)
            return;
        gate.hold(music);
        if (options.speed != Speed::Display && kind != machine::Boundary::KeyWait)
            return;
        if (follow_presents)
            refresh_clock.wait_next(refreshes_seen, 4 * period);
        else
            pacer.wait();
    };
    driver.wants_display = [&] { return mailbox.wanted(); };
    driver.on_display = [&](machine::DisplaySnapshot& display) {
        mailbox.put(display, machine.boundaries());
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

} // namespace

int run_windowed(const Options& options, const machine::CardProfile& card,
                 const std::string& data_dir, std::ostream& errors) {
    std::vector<std::string> again;
    const int status = run_window_once(options, card, data_dir, errors, again);
    if (again.empty())
        return status;
    // A seek: the show's program-wide records hold the state of this run,
    // so the show is replayed to the boundary sought by the program anew.
    std::vector<char*> argv;
    std::string self = "afterglow";
    argv.push_back(self.data());
    for (std::string& arg : again)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::cout.flush();
    execv("/proc/self/exe", argv.data());
    report_error(errors, std::string("cannot seek: ") + std::strerror(errno));
    return kExitHostError;
}

} // namespace host
