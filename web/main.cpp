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
#include <exception>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/show.h"
#include "host/error.h"
#include "host/options.h"
#include "host/stats.h"
#include "host/trace.h"
#include "kit/device_host.h"
#include "kit/kit.h"
#include "machine/card.h"
#include "machine/machine.h"
#include "platform/pc_host.h"

// The page's side (host.js).
extern "C" {
void web_trace_line(const char* line);
void web_present(const uint8_t* rgb, int width, int height, const char* mode);
void web_audio(const int16_t* samples, int count, int rate);
bool web_audio_available(); // a running WebAudio context
double web_audio_lead_ms(); // sound queued ahead of what is heard; negative when none plays
double web_audio_heard();   // of all the frames handed to web_audio, those heard by now
void web_syncs(const uint8_t* bytes, int count); // the syncs released since the last call
int web_take_key(); // -1 when none; else the code, plus 256 for an extended key
void web_status(const char* line);
void web_report(const char* line); // a line of the run's report (--stats)
void web_end(int status);
double web_now_ms();
}

namespace {

constexpr int kExitHostError = 2;
constexpr int kExitMaxFrames = 3;
constexpr int kExitKeyNeverComes = 4;
constexpr uint64_t kHeadlessYield = 64; // boundaries between yields of a headless run
constexpr double kAudioLeadMs = 100;    // sound queued ahead of what is heard, playing
constexpr double kBehindMs = 250;       // a boundary this late starts the clock again

// The kit's clock: steady time in nanoseconds.
int64_t steady_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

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

class WebDriver {
  public:
    WebDriver(const host::Options& options, machine::Machine& machine, kit::MusicKit& kit,
              kit::HostFeed& feed, ConsoleTail& console)
        : options_(options), machine_(machine), kit_(kit), feed_(feed), console_(console),
          keys_(options.keys) {
        for (const machine::Key& key : keys_.typed_ahead())
            machine_.push_key(key);
        if (options_.headless)
            web_trace_line(host::kTraceHeader);
        clock_.start();
        clock_.handed({}, !keys_.typed_ahead().empty());
    }

    // --stats: the frame counts and times of the run, by act, as the native
    // program prints them.
    void report_stats(double wall_seconds) {
        if (!options_.stats)
            return;
        host::RunStats stats;
        stats.frames = machine_.boundaries();
        stats.wall_seconds = wall_seconds;
        host::fill_frame_stats(stats, clock_);
        std::istringstream lines(host::format_stats(stats));
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("afterglow: show thread CPU", 0) != 0) // a page cannot measure these
                web_report(line.c_str());
    }

    void on_boundary(machine::Boundary kind) {
        const uint64_t frame = machine_.boundaries();
        if (options_.stats)
            clock_.boundary();
        console_.pass_on();
        if (options_.headless)
            kit_.advance_virtual(frame);
        std::vector<machine::Key> due = keys_.take_due(frame);
        for (const machine::Key& key : due)
            machine_.push_key(key);
        if (options_.headless)
            trace(frame, kit_.take_delivered_syncs(), !due.empty());
        else
            play(frame, !due.empty());

        if (options_.max_frames != 0 && frame >= options_.max_frames)
            throw machine::ProgramEnd{kExitMaxFrames};
        if (options_.headless && kind == machine::Boundary::KeyWait && due.empty() &&
            !keys_.has_keys_after(frame))
            throw machine::ProgramEnd{kExitKeyNeverComes};
    }

  private:
    void trace(uint64_t frame, std::vector<uint8_t> syncs, bool key) {
        if (options_.stats)
            clock_.handed(syncs, key);
        machine_.scan_out(image_);
        host::TraceRow row;
        row.frame = frame;
        row.ms = host::virtual_ms(frame, options_.rate_millihz);
        row.ticks = kit_.timer_calls();
        row.syncs = std::move(syncs);
        row.mode = machine_.display_mode().name();
        row.hash = machine::image_hash(image_);
        web_trace_line(host::format_trace_row(row).c_str());
        if (frame % kHeadlessYield == 0)
            emscripten_sleep(0);
    }

    // Real time: the boundary's picture is handed over (the page shows it on
    // its next frame) and the boundary waits for its moment on the clock,
    // one refresh of --rate each, keeping the sound fed meanwhile.
    void play(uint64_t frame, bool key_due) {
        bool key_handed = key_due;
        for (int key; (key = web_take_key()) >= 0; key_handed = true)
            machine_.push_key(machine::Key{static_cast<uint8_t>(key & 0xFF), key >= 256});
        machine_.scan_out(image_);
        web_present(image_.rgb.data(), image_.width, image_.height,
                    machine_.display_mode().name().c_str());
        pump();
        const std::vector<uint8_t> syncs = kit_.take_delivered_syncs();
        if (options_.stats)
            clock_.handed(syncs, key_handed);
        if (!syncs.empty())
            web_syncs(syncs.data(), static_cast<int>(syncs.size()));
        const double period = 1.0e6 / options_.rate_millihz;
        const double now = web_now_ms();
        if (start_ms_ < 0 || now - (start_ms_ + static_cast<double>(frame) * period) > kBehindMs)
            start_ms_ = now - static_cast<double>(frame) * period; // first, or fallen behind
        const double due = start_ms_ + static_cast<double>(frame) * period;
        for (double left; (left = due - web_now_ms()) >= 1.0;) {
            emscripten_sleep(static_cast<unsigned>(left));
            pump();
        }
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
            feed_.heard(static_cast<uint64_t>(web_audio_heard()), steady_now_ns());
        }
        kit_.poll();
    }

    const host::Options& options_;
    machine::Machine& machine_;
    kit::MusicKit& kit_;
    kit::HostFeed& feed_;
    ConsoleTail& console_;
    host::KeyScript keys_;
    machine::Image image_;
    std::vector<int16_t> sound_;
    double start_ms_ = -1;
    host::FrameClock clock_;
};

int run(const host::Options& options) {
    machine::ProfileResult profile = machine::load_card_profile(options.card, "/cards");
    if (!profile.card && !options.headless) { // the page plays on with the default card
        web_status(("afterglow: " + profile.error + "; using the default card").c_str());
        profile = machine::load_card_profile("default", "/cards");
    }
    if (!profile.card) {
        web_status(("afterglow: " + profile.error).c_str());
        return kExitHostError;
    }
    machine::Machine::Config config;
    config.card = *profile.card;
    if (options.memory_bytes)
        config.heap_bytes = static_cast<std::size_t>(*options.memory_bytes);
    config.data_dir = "/data";
    ConsoleTail console;
    config.console_mirror = &console.stream();
    machine::Machine machine(config);

    kit::Options music;
    music.sound = options.sound == host::Sound::Setup  ? kit::SoundChoice::Setup
                  : options.sound == host::Sound::None ? kit::SoundChoice::None
                                                       : kit::SoundChoice::Auto;
    music.headless = options.headless;
    music.refresh_millihz = options.rate_millihz;
    auto feed = std::make_shared<kit::HostFeed>();
    feed->set_available(web_audio_available());
    if (!options.headless) {
        music.devices = {
            std::make_shared<kit::HostDevices>(feed, "WebAudio (the browser's sound)")};
        music.polled_by_host = true;
    }
    kit::MusicKit kit(machine, music);

    WebDriver driver(options, machine, kit, *feed, console);
    machine.set_boundary_handler([&driver](machine::Boundary kind) { driver.on_boundary(kind); });
    pc_bind(&machine);
    kit::bind(&kit);
    int status = 0;
    const double start = web_now_ms();
    try {
        status = show_main();
    } catch (const machine::ProgramEnd& end) {
        status = end.status;
    }
    const double took = (web_now_ms() - start) / 1000;
    console.pass_on_and_show();
    kit::bind(nullptr);
    pc_bind(nullptr);
    machine.set_boundary_handler(nullptr);
    driver.report_stats(took);
    return status;
}

} // namespace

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
            web_end(kExitHostError);
            return kExitHostError;
        }
        web_status((line + "; playing with the defaults").c_str());
        options = host::parse_options({});
    }
    int status = kExitHostError;
    try {
        status = run(options);
    } catch (const std::exception& error) {
        web_status((std::string("afterglow: ") + error.what()).c_str());
    }
    web_end(status);
    return status;
}
