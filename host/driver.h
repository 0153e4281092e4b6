// driver.h: what the host does at each frame boundary, and the run as a whole.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <string>

#include "host/options.h"
#include "host/stats.h"
#include "host/trace.h"
#include "host/video.h"
#include "kit/kit.h"
#include "machine/machine.h"

namespace host {

// Host exit statuses.
inline constexpr int kExitHostError = 2;
inline constexpr int kExitMaxFrames = 3;
inline constexpr int kExitKeyNeverComes = 4;

// The work of one frame boundary, in order: the kit's virtual time (headless),
// the keys due, the scan-out where the trace, the capture or the video needs
// it, the display's snapshot for the window, the trace line, then the ends of the run
// (--max-frames; a headless key wait no scripted key will answer). Ends the run by throwing
// machine::ProgramEnd. Runs on the show thread.
class BoundaryDriver {
  public:
    BoundaryDriver(const Options& options, machine::Machine& machine, kit::MusicKit& kit,
                   std::ostream& errors);
    BoundaryDriver(const Options& options, machine::Machine& machine, kit::MusicKit& kit,
                   std::ostream& errors, KeyScript keys);

    // Opens the video, the capture folder and the trace; throws host::Error
    // when one cannot be written.
    void prepare();
    // A --video run given no keys: Esc once the music has played through
    // once (the length of the module the show loaded, as the kit tells), and
    // the end of the run a minute after it. Decided at the first boundary
    // where the kit knows the module, or where the show waits for a key
    // before it does (then the music is taken to last a minute).
    void press_esc_after_music();
    void on_boundary(machine::Boundary kind);
    // Ends the run at the next boundary with this status (thread-safe).
    void request_end(int status);
    // Hands a key typed in the window to the show at the next frame
    // boundary, where a replay hands it again (thread-safe).
    void hand_key(const machine::Key& key);
    // The keys handed so far, each at its boundary (thread-safe).
    std::vector<ScriptedKey> handed_keys() const;
    // The newest frame boundary passed (thread-safe).
    uint64_t frame() const { return frame_.load(); }
    // Called before anything else at each boundary (windowed: pacing).
    std::function<void(machine::Boundary)> before;
    // Called at each boundary with the sync bytes delivered for it, on the
    // show thread (windowed: the inspector).
    std::function<void(uint64_t frame, const std::vector<uint8_t>& syncs)> observe;
    // Called with a snapshot of the display when `wants_display` says so
    // (windowed: the window scans it out on its own thread). The callee may
    // swap the snapshot's contents for others to fill next time.
    std::function<bool()> wants_display;
    std::function<void(machine::DisplaySnapshot&)> on_display;
    // Finishes the video and the trace; throws host::Error when one failed.
    void finish();
    const FrameClock& clock() const { return clock_; }
    // The show starts: --stats times it from here.
    void start_clock();
    // With --stats, prints the figures of the run that took `wall_seconds`,
    // its show thread's CPU time given in `stats`.
    void report_stats(RunStats stats, double wall_seconds);

  private:
    [[noreturn]] void fail(const std::string& line);
    void show_progress(uint64_t frame, bool last);
    // The trace row and the video frame of this boundary; throws host::Error.
    void write_outputs(uint64_t frame, const std::string& mode, std::vector<uint8_t> syncs,
                       const std::vector<int16_t>& sound, bool tracing, bool recording);
    void decide_esc(machine::Boundary kind);
    const Options& options_;
    machine::Machine& machine_;
    kit::MusicKit& kit_;
    std::ostream& errors_;
    KeyScript keys_;
    uint64_t max_frames_;
    bool esc_after_music_ = false; // not decided yet
    TraceWriter trace_;
    machine::Image image_;
    machine::DisplaySnapshot display_;
    std::chrono::steady_clock::time_point start_;
    std::atomic<int> end_status_{-1};
    std::atomic<bool> key_handed_{false}; // by the window, since the last boundary
    mutable std::mutex handed_mutex_;
    std::vector<machine::Key> to_hand_; // by the window, for the next boundary
    std::vector<ScriptedKey> handed_;   // at their boundaries
    std::atomic<uint64_t> frame_{0};
    FrameClock clock_;
    VideoWriter video_;
    std::chrono::steady_clock::time_point progress_at_;
};

// Binds the show to the machine and the kit and the machine's frame
// boundaries to the driver; release (or the end of its life) flushes
// standard output and undoes it.
class ShowBinding {
  public:
    ShowBinding(machine::Machine& machine, kit::MusicKit& kit, BoundaryDriver& driver);
    ~ShowBinding();
    ShowBinding(const ShowBinding&) = delete;
    ShowBinding& operator=(const ShowBinding&) = delete;
    void release();

  private:
    machine::Machine* machine_;
};

// The machine of a run: the card, the heap --memory asks for, the data
// folder, its console mirrored on standard output.
machine::Machine::Config machine_config(const Options& options, const machine::CardProfile& card,
                                        const std::string& data_dir);

// The kit's options of a run: the --sound choice and the display's refresh.
kit::Options kit_options(const Options& options, bool headless, uint32_t refresh_millihz);

// The key script of a --video run given no --keys: Esc at the frame boundary
// where the music (of this length) has played through once.
KeyScript default_video_keys(uint64_t music_ms, uint32_t rate_millihz);

// The whole run after the options are parsed: checks the data folder and the
// card profile, builds the machine and the kit, runs the show headless or in
// a window. Returns the exit status; a failure of the host's own is told on
// `errors` as one line (status 2).
int run(const Options& options, std::ostream& errors);

// Runs show_main on this thread; its status, or the status it ended with.
// Stores the thread's CPU time spent in it when cpu_seconds is given.
int run_show_main(double* cpu_seconds = nullptr);

// Windowed front end (window.cpp). Returns the exit status.
int run_windowed(const Options& options, const machine::CardProfile& card,
                 const std::string& data_dir, std::ostream& errors);

} // namespace host
