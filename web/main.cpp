// main.cpp: the browser host. The page passes the host options as arguments
// (made from its query string). The show runs on the page's one thread and
// yields to the browser at frame boundaries (Asyncify). Headless, the kit
// runs in virtual time, one refresh per boundary, as fast as the page can,
// and the page hands out the trace. Playing, the kit runs in real time on
// the page's own device: at each boundary, and while the boundary waits for
// its moment, the host renders the sound WebAudio's queue wants, tells the
// kit how much of it has been heard, and polls the kit, which releases a
// sync when its row is heard and calls the timer routine by the clock.
#include <emscripten.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/error.h"
#include "host/inspector.h"
#include "host/options.h"
#include "host/run.h"
#include "host/show_records.h"
#include "kit/device_host.h"
#include "kit/heard_clock.h"
#include "kit/kit.h"
#include "machine/card.h"
#include "machine/machine.h"

// The page's side (host.js).
extern "C" {
void web_trace_line(const char* line);
void web_present(const uint8_t* rgb, int width, int height, const char* mode);
void web_audio(const int16_t* samples, int count, int rate);
bool web_audio_available(); // a running WebAudio context
double web_audio_lead_ms(); // sound queued ahead of what is heard; negative when none plays
double web_audio_heard();   // of all the frames handed to web_audio, those heard by now
void web_syncs(const uint8_t* bytes, int count); // the syncs released since the last call
int web_take_key(); // -1 when none; else the code, plus 256 for an extended key, 512 with Alt
void web_status(const char* line);
void web_report(const char* line); // a line of the run's report (--stats)
void web_end(int status);
void web_inspector(const char* text); // the inspector's lines; empty: none shown
void web_audio_restart();             // the sound queued is dropped; what is handed next is frame 0
void web_seeking(double done);        // a seek's replay: the share of it done, 1 at its end
void web_landed(const char* row, const char* keys); // a seek's first boundary, and its keys
double web_now_ms();

// The page's calls (page.js): a seek to the music time `ms` (the seek bar),
// taken at the next frame boundary; the run's music time now.
EMSCRIPTEN_KEEPALIVE void web_seek_ms(double ms);
EMSCRIPTEN_KEEPALIVE double web_show_ms();
}

namespace {

constexpr uint64_t kHeadlessYield = 64;  // boundaries between yields of a headless run
constexpr double kAudioLeadMs = 100;     // sound queued ahead of what is heard, playing
constexpr double kBehindMs = 250;        // a boundary this late starts the clock again
constexpr int kAltKey = 512;             // the page's keys held with Alt: the host's
constexpr uint64_t kInspectorEvery = 10; // boundaries between the inspector's updates
constexpr double kReplayYieldMs = 50;    // a seek's replay yields to the page this often

// What the show writes to its console, passed on to the browser's console at
// each frame boundary. What it writes after the last boundary, such as the
// message of a fatal end, is its last word, which the page shows as well.
class ConsoleTail {
  public:
    std::ostream& stream() { return text_; }
    void pass_on() {
        std::cout << text_.str() << std::flush;
        text_.str({});
    }
    void pass_on_and_show() {
        std::string text = text_.str();
        pass_on();
        while (!text.empty() && (text.front() == '\n' || text.front() == '\r'))
            text.erase(0, 1);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        if (!text.empty())
            web_status(text.c_str());
    }

  private:
    std::ostringstream text_;
};

// The page's trace (a headless run): every boundary's row, handed out.
class PageTrace : public host::FrameSink {
  public:
    PageTrace() { web_trace_line(host::kTraceHeader); }
    bool wants(uint64_t) const override { return true; }
    void write(const host::TraceRow& row, const machine::Image&,
               const std::vector<int16_t>&) override {
        web_trace_line(host::format_trace_row(row).c_str());
    }
};

// The first boundary of a seek's run (the one sought), handed to the page
// with the keys its replay handed: where the seek landed.
class LandedRow : public host::FrameSink {
  public:
    LandedRow(uint64_t frame, std::string keys) : frame_(frame), keys_(std::move(keys)) {}
    bool wants(uint64_t frame) const override { return frame == frame_; }
    void write(const host::TraceRow& row, const machine::Image&,
               const std::vector<int16_t>&) override {
        web_landed(host::format_trace_row(row).c_str(), keys_.c_str());
    }

  private:
    const uint64_t frame_;
    const std::string keys_;
};

// What the page keeps from one run of the show to the next: the inspector
// shown or not; the seek that ends a run; and for the page's calls, the
// seek bar's time asked and the run that tells the music's time.
struct PageSeek {
    uint64_t target;
    std::vector<host::ScriptedKey> keys;
    unsigned volume;
    bool muted;
};
struct PageState {
    bool inspector = false;
    std::optional<PageSeek> seek;
    std::optional<double> seek_ms;      // asked by web_seek_ms, not yet taken
    bool seeking = false;               // a replay's progress is shown
    const host::RunCore* run = nullptr; // the run playing, if one is
    double music_ms = 0;                // its music time when it ended
};

PageState& page_state() {
    static PageState state;
    return state;
}

// The page's side of a run over the core: headless, it yields to the browser
// now and then; playing, each boundary waits for its moment on the clock,
// one refresh of --rate each, keeping the sound fed, taking the page's keys
// (the show's, and the host's with Alt) and showing the picture. A seek's
// replay runs as fast as it goes, yielding to keep the page alive; the keys
// typed meanwhile wait for its end.
class PageFront {
  public:
    PageFront(host::RunCore& run, kit::MusicKit& kit, kit::HostFeed& feed, ConsoleTail& console,
              host::Inspector& inspector, PageState& state)
        : run_(run), kit_(kit), feed_(feed), console_(console), inspector_(inspector),
          state_(state) {}

    void before(uint64_t frame) {
        console_.pass_on();
        const host::Options& options = run_.options();
        if (options.headless) {
            if (frame % kHeadlessYield == 0)
                emscripten_sleep(0);
            return;
        }
        if (frame <= options.start) { // a seek's replay (its last boundary the one sought)
            if (frame < options.start && web_now_ms() - yielded_ms_ >= kReplayYieldMs) {
                web_seeking(static_cast<double>(frame) / static_cast<double>(options.start));
                state_.seeking = true;
                emscripten_sleep(0);
                yielded_ms_ = web_now_ms();
            }
            take_seek_ms();
            return;
        }
        if (std::exchange(state_.seeking, false))
            web_seeking(1); // landed (or another seek went to the start)
        take_keys();
        take_seek_ms();
        while (paused_ && !state_.seek) { // the sound plays on, silent, until Alt+P again
            kit_.set_paused(true);
            emscripten_sleep(20);
            pump();
            take_keys();
            take_seek_ms();
            start_ms_.reset();
        }
        kit_.set_paused(false);
        if (state_.seek)
            return;
        inspect(frame);
        const double period = 1.0e6 / options.rate_millihz;
        const double now = web_now_ms();
        const auto f = static_cast<double>(frame);
        // (the clock's start may lie before the page's: a seek's run
        // begins at a later boundary)
        if (!start_ms_ || now - (*start_ms_ + f * period) > kBehindMs)
            start_ms_ = now - f * period; // first, or fallen behind
        const double due = *start_ms_ + f * period;
        pump();
        for (double left; (left = due - web_now_ms()) >= 1.0;) {
            emscripten_sleep(static_cast<unsigned>(left));
            pump();
        }
    }

    void show(const machine::DisplaySnapshot& display) {
        machine::scan_out(display, image_);
        web_present(image_.rgb.data(), image_.width, image_.height, display.mode.name().c_str());
    }

    void syncs(const std::vector<uint8_t>& bytes) {
        if (!bytes.empty())
            web_syncs(bytes.data(), static_cast<int>(bytes.size()));
    }

  private:
    // The seek bar's time, asked since the last boundary.
    void take_seek_ms() {
        if (const std::optional<double> ms = std::exchange(state_.seek_ms, std::nullopt))
            seek_to(run_.seek_frame_to_ms(*ms));
    }

    // Ends the run for one that replays to boundary `target`.
    void seek_to(uint64_t target) {
        if (!host::show_records_restorable()) { // built without show_segments.py
            web_status("afterglow: this page cannot seek (its show's records cannot be "
                       "restored); the show plays on");
            return;
        }
        state_.seek = PageSeek{target, run_.keys_so_far(), run_.volume(), run_.muted()};
        run_.request_end(0);
    }

    void take_keys() {
        for (int key; (key = web_take_key()) >= 0;) {
            const machine::Key typed{static_cast<uint8_t>(key & 0xFF), (key & 256) != 0};
            if (!(key & kAltKey)) {
                run_.hand_key(typed);
                continue;
            }
            if (const std::optional<host::HostAction> action = host::host_action(typed))
                act(*action);
        }
    }

    void act(const host::HostAction& action) {
        if (action.key == host::HostKey::Pause) {
            paused_ = !paused_;
            web_status(paused_ ? "afterglow: paused (Alt+P resumes)" : "afterglow: playing");
        } else if (action.key == host::HostKey::Seek || action.key == host::HostKey::SeekStart) {
            seek_to(run_.seek_frame(action));
        } else if (action.key == host::HostKey::Inspector) {
            state_.inspector = !state_.inspector;
            if (!state_.inspector)
                web_inspector("");
        } else if (run_.change_volume(action.key)) {
            const std::string line =
                "volume " + std::to_string(run_.volume()) + (run_.muted() ? " (muted)" : "");
            web_status(line.c_str());
        }
    }

    // The inspector's lines, as the window's panel has them.
    void inspect(uint64_t frame) {
        shown_.push_back(std::chrono::steady_clock::now());
        while (shown_.back() - shown_.front() > std::chrono::seconds(2))
            shown_.pop_front();
        if (!state_.inspector || frame % kInspectorEvery != 0)
            return;
        host::PanelText text;
        host::inspector_text(frame, kit_, run_, inspector_, shown_, text);
        std::string lines;
        for (const std::string& line : text.lines)
            lines += line + "\n";
        web_inspector(lines.c_str());
    }

    // The sound the queue wants, what of it has been heard, and the kit's
    // syncs and timer calls due by now.
    void pump() {
        if (feed_.open()) {
            const double lead = web_audio_lead_ms();
            if (lead >= 0 && lead < kAudioLeadMs) {
                const auto frames =
                    static_cast<std::size_t>((kAudioLeadMs - lead) * feed_.rate() / 1000);
                sound_.clear();
                feed_.render(frames, sound_);
                if (!sound_.empty())
                    web_audio(sound_.data(), static_cast<int>(sound_.size()), feed_.rate());
            }
            // the first frame not yet heard begins to be heard now
            feed_.heard(static_cast<uint64_t>(web_audio_heard()), kit::steady_now_ns());
        }
        kit_.poll();
    }

    host::RunCore& run_;
    kit::MusicKit& kit_;
    kit::HostFeed& feed_;
    ConsoleTail& console_;
    host::Inspector& inspector_;
    PageState& state_;
    std::deque<std::chrono::steady_clock::time_point> shown_; // the last 2 s of boundaries
    machine::Image image_;
    std::vector<int16_t> sound_;
    std::optional<double> start_ms_; // the page's time of boundary 0 on the clock
    double yielded_ms_ = 0;
    bool paused_ = false;
};

// Passes each line written to it on to the page's report (--stats).
class ReportLines : public std::stringbuf {
  protected:
    int sync() override {
        std::istringstream lines(str());
        for (std::string line; std::getline(lines, line);)
            web_report(line.c_str());
        str({});
        return 0;
    }
};

// One run of the show with these options; a seek sets `state.seek`.
int run_once(const host::Options& options, const machine::CardProfile& card, PageState& state) {
    machine::Machine::Config config = host::machine_config(options, card, "/data");
    ConsoleTail console;
    config.console_mirror = &console.stream();
    machine::Machine machine(config);

    kit::Options music = host::kit_options(options, options.headless, options.rate_millihz);
    web_audio_restart(); // a seek's run: the sound of the run before is not heard
    auto feed = std::make_shared<kit::HostFeed>();
    feed->set_available(web_audio_available());
    if (!options.headless) {
        music.devices = {
            std::make_shared<kit::HostDevices>(feed, "WebAudio (the browser's sound)")};
        music.polled_by_host = true;
    }
    kit::MusicKit kit(machine, music);

    ReportLines report;
    std::ostream errors(&report);
    host::RunCore run(options, machine, kit, errors);
    host::Inspector inspector;
    PageFront page(run, kit, *feed, console, inspector, state);
    if (options.headless)
        run.add_sink(std::make_unique<PageTrace>());
    else if (options.start != 0)
        run.add_sink(std::make_unique<LandedRow>(options.start,
                                                 host::format_key_script(options.keys.keys())));
    run.before = [&](machine::Boundary) { page.before(machine.boundaries()); };
    run.observe = [&](uint64_t frame, const std::vector<uint8_t>& syncs) {
        inspector.observe(frame, syncs);
        page.syncs(syncs);
    };
    if (!options.headless) {
        run.wants_display = [] { return true; };
        run.on_display = [&](machine::DisplaySnapshot& display) { page.show(display); };
    }
    run.prepare();
    host::RunStats stats;
    stats.show_cpu_seconds = -1; // a page cannot measure it
    int status = 0;
    const double start = web_now_ms();
    {
        host::ShowBinding binding(machine, kit, run);
        run.start_clock();
        struct Playing { // the run the page's calls ask, while it runs
            PageState& state;
            ~Playing() { state.run = nullptr; }
        } playing{state};
        state.run = &run;
        status = host::run_show_main();
        state.music_ms = run.music_ms();
        console.pass_on_and_show();
    }
    run.report_stats(stats, (web_now_ms() - start) / 1000);
    return status;
}

int run(const host::Options& given) {
    machine::ProfileResult profile = machine::load_card_profile(given.card, "/cards");
    if (!profile.card && !given.headless) { // the page plays on with the default card
        web_status(("afterglow: " + profile.error + "; using the default card").c_str());
        profile = machine::load_card_profile("default", "/cards");
    }
    if (!profile.card) {
        web_status(("afterglow: " + profile.error).c_str());
        return host::kExitHostError;
    }
    host::keep_show_records(); // before the show first runs
    host::Options options = given;
    PageState& state = page_state();
    for (;;) {
        state.seek.reset();
        const int status = run_once(options, *profile.card, state);
        if (!state.seek)
            return status;
        // The show again from its start with its records as loaded,
        // replaying to the boundary sought.
        host::restore_show_records();
        options.start = state.seek->target;
        options.keys = host::replay_keys(state.seek->keys, state.seek->target);
        options.volume = state.seek->volume;
        options.mute = state.seek->muted;
    }
}

} // namespace

void web_seek_ms(double ms) {
    page_state().seek_ms = ms;
}

double web_show_ms() {
    const PageState& state = page_state();
    return state.run ? state.run->music_ms() : state.music_ms;
}

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    host::Options options;
    try {
        options = host::parse_options(args);
    } catch (const host::Error& error) {
        // A test run stops; the page plays on with the defaults.
        const std::string line = std::string("afterglow: ") + error.what();
        if (std::find(args.begin(), args.end(), "--headless") != args.end()) {
            web_status(line.c_str());
            web_end(host::kExitHostError);
            return host::kExitHostError;
        }
        web_status((line + "; playing with the defaults").c_str());
        options = host::parse_options({});
    }
    int status = host::kExitHostError;
    try {
        status = run(options);
    } catch (const std::exception& error) {
        web_status((std::string("afterglow: ") + error.what()).c_str());
    }
    web_end(status);
    return status;
}
