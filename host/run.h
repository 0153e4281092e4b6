// run.h: the run core, what a run is whatever shows it: the frame boundaries
// and the kit's virtual time (a seek's replay too), the keys due and the
// keys handed, the host's keys and what they do to the run (volume and mute,
// the boundary a seek goes to), the ends of the run, the trace row and the
// --stats figures, and the outputs as sinks. The window, the headless run
// and the web page are front ends over it; each holds the show at a pause
// in its own way (a thread waits, the page sleeps).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/key_script.h"
#include "host/options.h"
#include "host/stats.h"
#include "host/trace.h"
#include "kit/kit.h"
#include "machine/machine.h"

namespace host {

// Host exit statuses.
inline constexpr int kExitHostError = 2;
inline constexpr int kExitMaxFrames = 3;
inline constexpr int kExitKeyNeverComes = 4;

// An output of the run (the trace, the captures, the video, the page's
// trace): handed the boundaries it wants from --start on, on the show thread.
class FrameSink {
  public:
    virtual ~FrameSink() = default;
    // Whether boundary `frame` is wanted; then the display is scanned out.
    virtual bool wants(uint64_t frame) const = 0;
    // The boundary's trace row (its picture's hash too), its picture, and
    // the sound rendered for it (headless). Throws host::Error.
    virtual void write(const TraceRow& row, const machine::Image& image,
                       const std::vector<int16_t>& sound) = 0;
    // After the last boundary (`frames` passed). Throws host::Error.
    virtual void finish(uint64_t) {}
};

// The trace file (--trace) as a sink: every boundary, one line each.
class TraceFileSink : public FrameSink {
  public:
    explicit TraceFileSink(const std::string& path) { trace_.open(path); }
    bool wants(uint64_t) const override { return true; }
    void write(const TraceRow& row, const machine::Image&, const std::vector<int16_t>&) override {
        trace_.write(row);
    }
    void finish(uint64_t) override { trace_.close(); }

  private:
    TraceWriter trace_;
};

// The host's keys, held with Alt, whatever keyboard they come from.
enum class HostKey {
    Pause,
    Seek,
    SeekStart,
    VolumeUp,
    VolumeDown,
    Mute,
    Inspector,
    StepOn,       // Alt+. : one frame boundary on, paused
    StepBack,     // Alt+, : one frame boundary back, paused
    Faster,       // Alt+] : twice the speed, up to 1
    Slower,       // Alt+[ : half the speed, down to 1/8
    NextSync,     // Alt+N : seek to the next sync of the music
    PreviousSync, // Alt+B : seek to the one before
    Copy,         // Alt+C : the inspector's text to the clipboard
};
struct HostAction {
    HostKey key;
    int seconds = 0; // Seek: how far, back when negative
};
// The host's action of a key typed with Alt, given as the key it is without
// Alt (P, M, I, the arrows, Page Up and Down, Home; the steps and speeds
// . , ] [, and N, B, C), if it has one.
std::optional<HostAction> host_action(const machine::Key& key);

// The work of one frame boundary, in order: the kit's virtual time (headless
// or replaying), the keys due and handed, the syncs, the sinks' rows, the
// display's snapshot for a front end that shows it, then the ends of the run
// (--max-frames; a headless key wait no scripted key will answer). Ends the
// run by throwing machine::ProgramEnd. Runs on the show thread.
class RunCore {
  public:
    RunCore(const Options& options, machine::Machine& machine, kit::MusicKit& kit,
            std::ostream& errors);
    RunCore(const Options& options, machine::Machine& machine, kit::MusicKit& kit,
            std::ostream& errors, KeyScript keys);
    virtual ~RunCore() = default;
    RunCore(const RunCore&) = delete;
    RunCore& operator=(const RunCore&) = delete;

    // The outputs, in the order they are written at each boundary.
    void add_sink(std::unique_ptr<FrameSink> sink) { sinks_.push_back(std::move(sink)); }
    // Before the show starts: the keys typed ahead, the WAV's start.
    void prepare();
    // A --video run given no keys: Esc once the music has played through
    // once (the length of the module the show loaded, as the kit tells), and
    // the end of the run a minute after it. Decided at the first boundary
    // where the kit knows the module, or where the show waits for a key
    // before it does (then the music is taken to last a minute).
    void press_esc_after_music();
    // The frame of that Esc once decided (nothing while undecided or when
    // keys were given).
    std::optional<uint64_t> esc_after_music_frame() const;
    void on_boundary(machine::Boundary kind);
    // Ends the run at the next boundary with this status (thread-safe).
    void request_end(int status);
    // Hands a key typed in the window to the show at the next frame
    // boundary, where a replay hands it again (thread-safe).
    void hand_key(const machine::Key& key);
    // The keys handed so far, each at its boundary (thread-safe).
    std::vector<ScriptedKey> handed_keys() const;
    // The run's keys so far: its --keys and those handed (thread-safe); a
    // seek's replay hands them again up to the boundary sought.
    std::vector<ScriptedKey> keys_so_far() const;
    // The newest frame boundary passed (thread-safe).
    uint64_t frame() const { return frame_.load(); }
    // The boundary the outputs begin at: --start, or the one a seek's
    // replay goes to (thread-safe).
    uint64_t start_frame() const { return start_frame_.load(); }
    // The run brought back in place to boundary `frame` (the show, the
    // machine and the kit restored there, a snapshot of the run, on the show
    // thread): from here a replay in virtual time to `target` handing
    // `keys`, as a run from --start `target` is; the keys at or before
    // `frame` were handed already. The outputs are opened anew.
    void rewind(uint64_t frame, uint64_t target, KeyScript keys);
    // Covering (show thread, the show parked): the run brought back in
    // place to the end of boundary `frame`, a snapshot kept further on than
    // where the front end holds it, goes on in virtual time unseen, handing
    // the run's keys at their boundaries, to keep snapshots further on. It
    // writes no output, hands no key typed, shows nothing and ends only by
    // request_end; the run as the front end sees it (frame, music time,
    // keys so far) stays where it was. uncover: back where it was (the show
    // put back there in place).
    void cover(uint64_t frame);
    void uncover();
    bool covering() const { return covering_.load(); }
    // The run's volume and mute over the show's (any thread).
    unsigned volume() const { return volume_.load(); }
    bool muted() const { return muted_.load(); }
    // A volume key or the mute key: the kit plays at the new level. Returns
    // true when the volume or mute changed.
    bool change_volume(HostKey key);
    // The frame boundary a seek goes to, in music time: the boundary where a
    // replay in virtual time has played the music `seconds` on from what is
    // heard now (from the music's start for Alt+Home, which goes to the
    // show's start, 0). While a replay runs, from the music time it goes to.
    uint64_t seek_frame(const HostAction& action) const;
    // The frame boundary a seek to music time `ms` goes to (a seek bar): the
    // show's start for 0 or less, else where a replay has played the music
    // to `ms`.
    uint64_t seek_frame_to_ms(double ms) const;
    // The run's music time in ms (any thread of the show's): what is heard
    // now, or while a replay runs, the time it goes to; 0 before the music.
    double music_ms() const;
    // The frame boundary where a replay in virtual time has played the
    // music `ms` from its start (thread-safe).
    uint64_t frame_at_music_ms(double ms) const;
    // A window's run keeps the kit in virtual time past --start while this
    // holds (paused for frame steps, or slowed): each boundary one refresh
    // of music time, as headless. Once the kit went to real time it stays
    // there for this run (a replay brings virtual time back). Any thread.
    // Held before the first boundary, a run from the show's start is in
    // virtual time from it (its kit made with virtual_until 1).
    void hold_virtual(bool hold);
    // Whether the kit still runs in virtual time (any thread).
    bool in_virtual_time() const { return !real_time_.load(); }
    // Called before anything else at each boundary (windowed: pacing; the
    // page: its sound fed and its clock kept).
    std::function<void(machine::Boundary)> before;
    // Called at each boundary with the sync bytes delivered for it, on the
    // show thread (windowed: the inspector).
    std::function<void(uint64_t frame, const std::vector<uint8_t>& syncs)> observe;
    // Called at the end of each boundary's work, on the show thread, the
    // show about to go on (windowed: snapshots of the run, a seek in place).
    // Nothing of the run's own is on the show's stack then, nor may the
    // callee keep anything there that owns memory while it parks the show.
    std::function<void(uint64_t frame)> settled;
    // Called with a snapshot of the display when `wants_display` says so
    // (a front end that shows it, on its own thread or at once). The callee
    // may swap the snapshot's contents for others to fill next time.
    std::function<bool()> wants_display;
    std::function<void(machine::DisplaySnapshot&)> on_display;
    // Finishes the sinks; throws host::Error when one failed.
    void finish();
    const FrameClock& clock() const { return clock_; }
    const Options& options() const { return options_; }
    // The show starts: --stats times it from here.
    void start_clock();
    // With --stats, the lines of the figures of the run that took
    // `wall_seconds` (its show thread's CPU time given in `stats`, unless
    // negative: not measured); empty without --stats.
    std::string stats_report(RunStats stats, double wall_seconds);
    // The same, told on the errors stream.
    void report_stats(RunStats stats, double wall_seconds);

  protected:
    [[noreturn]] void fail(const std::string& line);
    // The outputs opened anew (a rewind): the sinks let go, then opened as
    // before the run.
    virtual void open_outputs() {}
    void clear_sinks() { sinks_.clear(); }
    const Options& options_;
    machine::Machine& machine_;
    kit::MusicKit& kit_;
    std::ostream& errors_;
    KeyScript keys_;

  private:
    void boundary_work(machine::Boundary kind);
    void covered_boundary();
    void write_sinks(uint64_t frame, std::vector<uint8_t> syncs, const std::vector<int16_t>& sound);
    void decide_esc(machine::Boundary kind);
    std::vector<std::unique_ptr<FrameSink>> sinks_;
    uint64_t max_frames_;
    bool esc_after_music_ = false; // not decided yet
    machine::Image image_;
    machine::DisplaySnapshot display_;
    std::chrono::steady_clock::time_point start_;
    std::atomic<int> end_status_{-1};
    std::atomic<bool> key_handed_{false}; // by the window, since the last boundary
    mutable std::mutex handed_mutex_;
    std::vector<machine::Key> to_hand_; // by the window, for the next boundary
    std::vector<ScriptedKey> handed_;   // at their boundaries
    std::vector<ScriptedKey> given_;    // the run's own: --keys, or a replay's
    std::atomic<uint64_t> frame_{0};
    std::atomic<uint64_t> start_frame_;
    std::atomic<bool> covering_{false};
    std::atomic<double> cover_ms_{0}; // the music time when covering began
    KeyScript kept_keys_;             // the run's own, while covering
    std::atomic<unsigned> volume_;
    std::atomic<bool> muted_;
    std::atomic<bool> real_time_, hold_virtual_{false};
    FrameClock clock_;
};

// Binds the show to the machine and the kit and the machine's frame
// boundaries to the run; release (or the end of its life) flushes standard
// output and undoes it.
class ShowBinding {
  public:
    ShowBinding(machine::Machine& machine, kit::MusicKit& kit, RunCore& run);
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

// The kit's options of a run: the --sound choice and the display's refresh
// (a front end adds the devices it plays through).
kit::Options kit_options(const Options& options, bool headless, uint32_t refresh_millihz);

// The key script of a --video run given no --keys: Esc at the frame boundary
// where the music (of this length) has played through once.
KeyScript default_video_keys(uint64_t music_ms, uint32_t rate_millihz);

// The keys handed at or before boundary `target`, in the order of their
// boundaries: those a seek's replay to `target` hands again.
std::vector<ScriptedKey> keys_before(std::vector<ScriptedKey> keys, uint64_t target);

// The key script of a seek's replay to boundary `target`: those keys (none
// when no key was handed before it).
KeyScript replay_keys(std::vector<ScriptedKey> keys, uint64_t target);

// Runs show_main on this thread; its status, or the status it ended with.
// Stores the thread's CPU time spent in it when cpu_seconds is given.
int run_show_main(double* cpu_seconds = nullptr);

} // namespace host
