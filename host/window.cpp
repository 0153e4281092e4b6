// window.cpp: the windowed run. The host thread runs the SDL2 event loop and
// the window; the show thread runs the show. At each frame boundary the show
// thread copies the display's bytes into a mailbox; the window scans them out
// and presents them at its own pace. A seek goes back in place to the newest
// snapshot of the run before the boundary sought and replays from there;
// where there is none (or the build cannot), it ends the show's run and
// starts another, replaying from the start, under the same window.
#include <SDL.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "host/driver.h"
#include "host/error.h"
#include "host/handoffs.h"
#include "host/in_place.h"
#include "host/inspector.h"
#include "host/osd.h"
#include "host/panel.h"
#include "host/presenter.h"
#include "host/sdl_keys.h"
#include "host/seek.h"
#include "host/show_records.h"
#include "host/step.h"
#include "host/timeline.h"
#include "host/window_keys.h"
#include "kit/kit.h"

namespace host {

namespace {

// What the host keys of one run of the show act on besides the window.
struct Controls {
    const Options& options; // the run's
    kit::MusicKit& music;
    PauseGate& gate;
    Inspector& inspector;
    std::optional<Seek>& seek; // set by a seek that ends the run
    SeekRequest* in_place;     // a seek done in place, where the run can
};

constexpr int kPanelWidth = (kPanelColumns + 1) * kGlyphWidth; // the inspector's, in pixels

// The host thread's side of a windowed run: the window's events, the keys
// handed to the show, and the newest image presented.
class WindowLoop {
  public:
    WindowLoop(const Options& options, SdlWindow& sdl, Mailbox& mailbox,
               std::chrono::nanoseconds period, std::ostream& errors)
        : sdl_(sdl), mailbox_(mailbox), period_(period), errors_(errors),
          presenter_(sdl.window, sdl.renderer, options.integer_scale),
          fullscreen_(options.fullscreen), inspector_(options.inspector) {
        if (inspector_)
            widen(true);
    }

    Presenter& presenter() { return presenter_; }
    const SlowMotion& speed() const { return speed_; }
    bool fullscreen() const { return fullscreen_; }
    bool inspector() const { return inspector_; }

    // A run of the show begins (the window, its picture and its panel stay
    // as they are): the keys act on its driver and controls from here.
    void attach(BoundaryDriver& driver, const Controls& controls) {
        driver_ = &driver;
        controls_.emplace(controls);
        paused_ = controls.options.pause;
        if (paused_)
            controls_->gate.toggle();
        driver.hold_virtual(paused_ || speed_.slowed());
        presenter_.set_title(title_mode_ + (paused_ ? " - paused" : ""));
        if (paused_)
            message_.say("paused at frame " + std::to_string(controls.options.start));
    }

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
            if (message_.update(message_image_)) {
                presenter_.set_message(message_image_);
                redraw = true;
            }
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
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEMOTION:
        case SDL_MOUSEBUTTONUP:
            return mouse(event);
        case SDL_KEYDOWN:
            return key_down(event.key);
        case SDL_TEXTINPUT:
            for (const machine::Key& key : router_.text(event.text.text))
                driver_->hand_key(key);
            return false;
        default:
            return false;
        }
    }

    bool key_down(const SDL_KeyboardEvent& key) {
        router_.key_down(key.keysym.mod);
        if (is_screenshot_key(key.keysym.sym, key.keysym.mod)) {
            if (!key.repeat) {
                const std::string name = save_screenshot(frame_, frame_number_, errors_);
                message_.say(name.empty() ? "screenshot not saved" : "saved " + name);
            }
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
                action->key == HostKey::VolumeDown || action->key == HostKey::StepOn ||
                action->key == HostKey::StepBack)
                act(*action);
            return true;
        }
        if (auto show_key = key_from_keydown(key.keysym.sym, key.keysym.mod))
            driver_->hand_key(*show_key);
        return false;
    }

    void end() {
        driver_->request_end(0);
        controls_->gate.end();
    }

    // A host key held with Alt.
    void act(const HostAction& action) {
        switch (action.key) {
        case HostKey::Pause:
            toggle_pause();
            break;
        case HostKey::Seek:
        case HostKey::SeekStart:
            // In music time, from the time sought when a seek still runs.
            seek_to(driver_->seek_frame(action));
            break;
        case HostKey::StepOn:
        case HostKey::StepBack:
            step(action.key == HostKey::StepOn);
            break;
        case HostKey::Faster:
        case HostKey::Slower:
            if (action.key == HostKey::Faster ? speed_.faster() : speed_.slower())
                speed_changed();
            message_.say(speed_.text() + (speed_.slowed() ? " (silent)" : ""));
            break;
        case HostKey::NextSync:
        case HostKey::PreviousSync:
            seek_to_sync(action.key == HostKey::NextSync);
            break;
        case HostKey::Copy:
            copy_text();
            break;
        case HostKey::VolumeUp:
        case HostKey::VolumeDown:
        case HostKey::Mute: {
            const unsigned volume = driver_->volume();
            const bool muted = driver_->muted();
            if (driver_->change_volume(action.key))
                save_volume(VolumeChange{driver_->volume(), driver_->muted(),
                                         driver_->volume() != volume, driver_->muted() != muted});
            message_.say(driver_->muted() ? "muted"
                                          : "volume " + std::to_string(driver_->volume()));
            break;
        }
        case HostKey::Inspector:
            inspector_ = !inspector_;
            widen(inspector_);
            break;
        }
    }

    void toggle_pause() {
        paused_ = controls_->gate.toggle();
        driver_->hold_virtual(paused_ || speed_.slowed());
        presenter_.set_title(title_mode_ + (paused_ ? " - paused" : ""));
        say_paused();
    }

    void say_paused() {
        message_.say(paused_ ? "paused at frame " + std::to_string(driver_->frame()) : "playing");
    }

    // The run at boundary `target`, paused there if the window is: back in
    // place where it can be, else the run again from the show's start.
    void seek_to(uint64_t target) {
        Seek seek{target, driver_->keys_so_far(), driver_->volume(), driver_->muted(), paused_};
        if (controls_->in_place) {
            controls_->in_place->ask(std::move(seek));
            controls_->gate.release(); // a paused show goes to its boundary's end
            return;
        }
        controls_->seek = std::move(seek);
        end();
    }

    // Alt+. and Alt+, : paused (a step pauses first), one boundary on in
    // virtual time as headless, or back by a replay. Where the kit already
    // went to real time a step on is a replay too, so that the frames
    // stepped to are the headless run's.
    void step(bool on) {
        if (replaying())
            return; // the seek's replay still runs
        if (!paused_)
            toggle_pause();
        const uint64_t frame = driver_->frame();
        if (!on)
            seek_to(step_back_frame(frame));
        else if (driver_->in_virtual_time()) {
            controls_->gate.step();
            message_.say("paused at frame " + std::to_string(frame + 1));
        } else
            seek_to(frame + 1);
    }

    // Slowed, the run keeps to virtual time (the music silent), each
    // boundary a few refreshes long; a run already in real time is replayed
    // to where it stands to have it. Back at 1 it plays on in real time.
    void speed_changed() {
        driver_->hold_virtual(paused_ || speed_.slowed());
        if (speed_.slowed() && !driver_->in_virtual_time() && !replaying())
            seek_to(driver_->frame());
    }

    // The inspector's text is enlarged by whole factors with the window: one
    // to 540 pixels of height, two to 1080, and so on.
    int panel_scale() const {
        int w = 0, h = 0;
        presenter_.output_size(w, h);
        return std::max(1, h / 540);
    }
    // The panel's height at its own size.
    int panel_height() const {
        int w = 0, h = 0;
        presenter_.output_size(w, h);
        return std::max(h / panel_scale(), 64);
    }

    // The music heard, within the first pass the timeline shows.
    double music_in_pass(const kit::MusicMap& map) const {
        const double heard = driver_->music_ms();
        return std::fmod(heard, static_cast<double>(std::max<int64_t>(map.length_ms, 1)));
    }

    // Alt+N, Alt+B: a seek to the boundary of the next or the previous sync.
    void seek_to_sync(bool forward) {
        const auto map = controls_->music.music_map();
        if (!map || replaying())
            return;
        const double heard = driver_->music_ms();
        const double pass_start = heard - music_in_pass(*map);
        if (const std::optional<int64_t> ms = sync_near(*map, heard - pass_start, forward)) {
            seek_to(driver_->frame_at_music_ms(pass_start + static_cast<double>(*ms)));
            message_.say(forward ? "next sync" : "previous sync");
        }
    }

    // A click or a drag on the inspector's timeline seeks where it lets go.
    // The panel's pixels are the renderer's, the mouse's the window's.
    bool mouse(const SDL_Event& event) {
        if (!inspector_)
            return false;
        int out_w = 0, out_h = 0, win_w = 0, win_h = 0;
        presenter_.output_size(out_w, out_h);
        SDL_GetWindowSize(sdl_.window, &win_w, &win_h);
        const int mx = event.type == SDL_MOUSEMOTION ? event.motion.x : event.button.x;
        const int my = event.type == SDL_MOUSEMOTION ? event.motion.y : event.button.y;
        const int scale = panel_scale();
        const int x =
            ((win_w > 0 ? mx * out_w / win_w : mx) - (out_w - kPanelWidth * scale)) / scale;
        const int y = (win_h > 0 ? my * out_h / win_h : my) / scale;
        const Rect area = timeline_area(kPanelWidth, panel_height());
        const bool inside = x >= area.x && x < area.x + area.w && y >= area.y - 4;
        if (event.type == SDL_MOUSEBUTTONDOWN && event.button.button == SDL_BUTTON_LEFT && inside)
            dragging_ = true;
        if (!dragging_)
            return false;
        drag_x_ = x;
        panel_at_ = {}; // draw the cursor at once
        if (event.type == SDL_MOUSEBUTTONUP && event.button.button == SDL_BUTTON_LEFT) {
            dragging_ = false;
            const auto map = controls_->music.music_map();
            if (map && map->length_ms > 0 && !replaying()) {
                const double heard = driver_->music_ms();
                const double pass_start = heard - music_in_pass(*map);
                seek_to(driver_->frame_at_music_ms(pass_start + timeline_ms_at(*map, area, x)));
            }
        }
        return true;
    }

    // Alt+C: the inspector's text on the clipboard.
    void copy_text() {
        if (!inspector_ || panel_lines_.empty()) {
            message_.say("no inspector to copy (Alt+I shows it)");
            return;
        }
        std::string text;
        for (const std::string& line : panel_lines_)
            text += line + "\n";
        message_.say(SDL_SetClipboardText(text.c_str()) == 0 ? "inspector copied"
                                                             : "the clipboard took nothing");
    }

    void save_volume(const VolumeChange& change) {
        host::save_volume(controls_->options, change, errors_, told_config_);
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
        int w = 0, h = 0, x = 0, y = 0;
        SDL_GetWindowSize(sdl_.window, &w, &h);
        SDL_GetWindowPosition(sdl_.window, &x, &y);
        const int wanted = inspector_ ? w + kPanelWidth : std::max(w - kPanelWidth, 320);
        // Never past the screen's edge: made smaller, or moved back in.
        const Rect usable = usable_bounds(SDL_GetWindowDisplayIndex(sdl_.window));
        const Rect placed = host::fit_window(wanted, h, usable);
        SDL_SetWindowSize(sdl_.window, placed.w, placed.h);
        if (usable.w > 0 && (placed.w != wanted || x + placed.w > usable.x + usable.w))
            SDL_SetWindowPosition(sdl_.window,
                                  placed.w != wanted ? placed.x : usable.x + usable.w - placed.w,
                                  placed.w != wanted ? placed.y : y);
        widened_ = inspector_;
    }

    bool replaying() const { return driver_->frame() < driver_->start_frame(); }

    // Draws the panel when it shows (with the inspector: the picture keeps
    // its size beside it; paused or seeking without, the title says so):
    // true when it was drawn anew.
    bool update_panel() {
        if (driver_->covering())
            return false; // as it was where the show is held
        const bool seeking = replaying();
        if (seeking != title_seeking_) {
            title_seeking_ = seeking;
            presenter_.set_title(title_mode_ + (seeking ? " - seeking" : ""));
            if (!seeking && paused_)
                say_paused();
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
        const uint64_t frame = driver_->frame();
        if (seeking) {
            const uint64_t target = driver_->start_frame();
            text.lines.push_back("seeking to frame " + std::to_string(target));
            text.replay = target ? static_cast<double>(frame) / target : 1.0;
        }
        if (paused_)
            text.lines.push_back("paused (Alt+P resumes)");
        if (inspector_)
            inspect(frame, text);
        // Drawn at its own size, enlarged by the presenter.
        const int scale = panel_scale();
        const int h = panel_height();
        const Rect area = timeline_area(kPanelWidth, h);
        fit_panel_above(area.y, text);
        draw_panel(text, kPanelWidth, h, panel_image_);
        if (const auto map = controls_->music.music_map(); map && map->length_ms > 0) {
            // The lines that do not fit above it give way to the timeline.
            fill_rect(panel_image_, 0, area.y - 4, kPanelWidth, h - area.y + 4, 0);
            draw_timeline(*map, music_in_pass(*map),
                          dragging_ ? timeline_ms_at(*map, area, drag_x_) : -1, area, panel_image_);
        }
        panel_lines_ = text.lines;
        presenter_.set_panel(kPanelWidth * scale, &panel_image_);
        return true;
    }

    void inspect(uint64_t frame, PanelText& text) {
        inspector_text(frame, controls_->music, *driver_, controls_->inspector, frame_times_, text);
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
    BoundaryDriver* driver_ = nullptr;
    Mailbox& mailbox_;
    std::chrono::nanoseconds period_;
    std::ostream& errors_;
    Presenter presenter_;
    bool fullscreen_;
    machine::DisplaySnapshot display_;
    machine::Image frame_;
    uint64_t frame_number_ = 0;
    std::string mode_, title_mode_;
    std::optional<Controls> controls_;
    KeyRouter router_;
    bool inspector_, paused_ = false, told_config_ = false, panel_shown_ = false;
    bool widened_ = false;       // the window's width holds the panel
    bool title_seeking_ = false; // the title says the seek runs
    SlowMotion speed_;           // outlives the runs, as the window does
    OnScreenMessage message_;
    bool dragging_ = false;                // on the timeline, the left button held
    int drag_x_ = 0;                       // there, in the panel's pixels
    std::vector<std::string> panel_lines_; // the inspector's text drawn last
    machine::Image message_image_;
    std::deque<std::chrono::steady_clock::time_point> frame_times_; // the last 2 s
    std::chrono::steady_clock::time_point panel_at_;
    machine::Image panel_image_;
};

} // namespace

namespace {

// What a windowed run keeps from one run of the show to the next: the
// window, its loop and the hand-offs that outlive a show thread.
struct Window {
    explicit Window(std::ostream& errors_to) : errors(errors_to) {}
    std::ostream& errors;
    std::unique_ptr<SdlWindow> sdl;
    kit::Options sound;
    std::chrono::nanoseconds period{};
    bool follow_presents = false;
    Mailbox mailbox;
    Waker waker;
    RefreshClock refresh_clock;
    std::unique_ptr<WindowLoop> loop;
    std::optional<SeekTiming> seek_timing; // a seek that started the run anew
};

// One run of the show in the window, with the run's options; a seek sets
// `seek`.
int run_show_once(Window& window, const Options& options, const machine::CardProfile& card,
                  const std::string& data_dir, std::optional<Seek>& seek) {
    std::ostream& errors = window.errors;
    machine::Machine machine(machine_config(options, card, data_dir));
    kit::Options sound = window.sound;
    // A seek's replay; paused or slowed, virtual time from the start.
    const bool hold = options.pause || window.loop->speed().slowed();
    sound.virtual_until = hold ? std::max<uint64_t>(options.start, 1) : options.start;
    kit::MusicKit music(machine, sound);
    BoundaryDriver driver(options, machine, music, errors);
    driver.prepare();
    PauseGate gate;
    Inspector inspector;
    driver.observe = [&](uint64_t frame, const std::vector<uint8_t>& syncs) {
        inspector.observe(frame, syncs);
    };
    // Seeks in place where the program can (in_place.h).
    const bool in_place = InPlaceSeeks::possible();
    SeekRequest seek_request;
    InPlaceSeeks seeks({options, driver, machine, music, gate, inspector, seek_request,
                        window.seek_timing, errors});
    WindowLoop& loop = *window.loop;
    loop.attach(driver, Controls{options, music, gate, inspector, seek,
                                 in_place ? &seek_request : nullptr});
    Pacer pacer(window.period);
    uint64_t refreshes_seen = 0; // show thread only
    driver.settled = [&](uint64_t frame) { seeks.settled(frame); };
    driver.before = [&](machine::Boundary kind) {
        // A seek's replay runs as fast as it goes, then the run keeps time.
        if (machine.boundaries() <= driver.start_frame())
            return;
        // Paced first, then held: a pause holds the show at the boundary
        // after the frame shown.
        const int refreshes = loop.speed().refreshes_per_boundary();
        const bool paced =
            options.speed == Speed::Display || kind == machine::Boundary::KeyWait || refreshes > 1;
        for (int i = 0; paced && i < refreshes; i++) {
            if (window.follow_presents)
                window.refresh_clock.wait_next(refreshes_seen, 4 * window.period);
            else
                pacer.wait();
        }
        gate.hold(music);
    };
    driver.wants_display = [&] { return window.mailbox.wanted(); };
    driver.on_display = [&](machine::DisplaySnapshot& display) {
        window.mailbox.put(display, machine.boundaries());
        window.waker.wake();
    };
    ShowBinding binding(machine, music, driver);

    std::atomic<bool> done{false};
    int status = 0;
    RunStats stats;
    driver.start_clock();
    auto start = std::chrono::steady_clock::now();
    std::thread show([&] {
        status = in_place ? seeks.run(seek, &stats.show_cpu_seconds)
                          : run_show_main(&stats.show_cpu_seconds);
        done.store(true);
        window.waker.wake();
    });
    loop.run(done, window.follow_presents, window.refresh_clock, machine.display_mode().name());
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
    keep_show_records(); // before the show first runs
    Window window(errors);
    try {
        window.sdl = open_window(options);
    } catch (const Error& e) {
        report_error(errors, e.what());
        return kExitHostError;
    }
    const uint32_t refresh = refresh_millihz(options, window.sdl->window);
    const uint32_t pace_millihz = refresh ? refresh : 70000u;
    // The kit says once what the sound falls back to and why.
    window.sound = native_kit_options(options, false, refresh);
    window.sound.tell = [&errors](const std::string& line) { report_error(errors, line); };
    if (const std::string why = kit::unavailable_sound(window.sound); !why.empty()) {
        report_error(errors, why);
        return kExitHostError;
    }
    // The show keeps to the window's presents, one per refresh of its
    // display (with vsync, or timed when the display gives none); with --rate
    // it keeps to a clock of that rate instead.
    window.period = std::chrono::nanoseconds(1000000000000ull / pace_millihz);
    window.follow_presents = !options.rate_given;
    window.loop =
        std::make_unique<WindowLoop>(options, *window.sdl, window.mailbox, window.period, errors);
    window.loop->presenter().set_title("text");
    window.loop->presenter().draw();

    Options run_options = options;
    // Opened paused at the start: held after its first boundary, shown.
    if (options.pause && options.start == 0)
        run_options.start = 1;
    if (options.start > 0)
        window.seek_timing = SeekTiming{options.start, 0, std::chrono::steady_clock::now()};
    for (;;) {
        std::optional<Seek> seek;
        const int status = run_show_once(window, run_options, card, data_dir, seek);
        if (!seek)
            return status;
        if (seek->target > 0) // the show's start is no replay
            window.seek_timing = SeekTiming{seek->target, 0, seek->asked};
        const std::vector<ScriptedKey> keys = keys_before(seek->keys, seek->target);
        if (!show_records_restorable()) // the program anew, with the window anew
            return run_again(seek_command_line(options, seek->target, keys, seek->volume,
                                               seek->muted, window.loop->fullscreen(),
                                               window.loop->inspector(), seek->paused),
                             errors);
        // The same window: the show's records as loaded, and the run again
        // from its start, replaying to the boundary sought.
        restore_show_records();
        run_options.start = seek->target;
        run_options.keys = replay_keys(keys, seek->target);
        run_options.volume = seek->volume;
        run_options.mute = seek->muted;
        run_options.pause = seek->paused;
    }
}

} // namespace host
