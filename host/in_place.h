// in_place.h: a window's seeks done in place. The show runs on a fiber; at
// the end of a boundary's work it is parked to keep a snapshot of the run
// (in virtual time), for a seek asked by the host thread, which goes back to
// the newest snapshot before its boundary and replays from there, or to
// cover the music's first pass while it is held and left alone: it goes on
// unseen from the snapshot furthest on, keeping snapshots, and comes back
// in place to where it was held. A seek that cannot be done in place is
// left for a run from the start.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/driver.h"
#include "host/handoffs.h"
#include "host/inspector.h"
#include "host/snapshots.h"

namespace host {

// A seek asked for: the run at boundary `target` with the keys handed
// before it, at the volume of now.
struct Seek {
    uint64_t target;
    std::vector<ScriptedKey> keys;
    unsigned volume;
    bool muted;
    bool paused; // the run again paused at `target` (a frame step)
    std::chrono::steady_clock::time_point asked = std::chrono::steady_clock::now();
};

// With --stats, how long a seek took to reach its boundary: one line when
// the run shows it.
struct SeekTiming {
    uint64_t target = 0, from = 0; // replayed from boundary `from` (0: the start)
    std::chrono::steady_clock::time_point asked;
};

// A seek asked for by the host thread, done in place by the show thread at
// the end of its next boundary (thread-safe).
class SeekRequest {
  public:
    void ask(Seek seek) {
        std::lock_guard lock(mutex_);
        seek_ = std::move(seek);
        asked_.store(true);
    }
    bool asked() const { return asked_.load(); }
    std::optional<Seek> take() {
        std::lock_guard lock(mutex_);
        asked_.store(false);
        return std::exchange(seek_, std::nullopt);
    }

  private:
    std::mutex mutex_;
    std::optional<Seek> seek_;
    std::atomic<bool> asked_{false};
};

// One run of the show in the window, over its driver, machine and kit.
class InPlaceSeeks {
  public:
    struct Parts {
        const Options& options;
        BoundaryDriver& driver;
        machine::Machine& machine;
        kit::MusicKit& music;
        PauseGate& gate;
        Inspector& inspector;
        SeekRequest& request;
        std::optional<SeekTiming>& timing; // the run's seek, timed with --stats
        std::ostream& errors;
    };
    explicit InPlaceSeeks(const Parts& parts);
    InPlaceSeeks(const InPlaceSeeks&) = delete;
    InPlaceSeeks& operator=(const InPlaceSeeks&) = delete;

    // Whether this program can seek in place.
    static bool possible();
    // The show thread: the show on a fiber until it ends; its status. A
    // seek that could not be done in place is left in `again`, the run
    // ended for it.
    int run(std::optional<Seek>& again, double* cpu_seconds);
    // The driver's settled call: with --stats the seek's time once it has
    // landed (whether or not the show runs on the fiber); then, on the
    // fiber, the show parked when there is something to do.
    void settled(uint64_t frame);

  private:
    void parked();
    void tell_timing(uint64_t frame);
    bool seek_here(const Seek& asked);
    void come_back();
    void start_covering();
    void end_for(Seek seek);
    uint64_t cover_goal() const;
    bool to_cover() const;
    std::string kept() const; // "(N snapshots, M MB)"

    Parts parts_;
    Snapshots snapshots_;
    ShowFiber* fiber_ = nullptr;           // while the show runs on it
    std::optional<Seek>* again_ = nullptr; // run's
    uint64_t parked_frame_ = 0;
    uint64_t snapshot_due_ = 0;           // the boundary parked for one
    bool idle_ = false;                   // parked held, for covering
    std::unique_ptr<Snapshot> held_here_; // where the show is held, while covering
    std::chrono::steady_clock::time_point cover_began_;
    std::chrono::duration<double> covering_took_{0};  // all the times it covered
    std::optional<std::vector<ScriptedKey>> covered_; // the keys of the run covered to its goal
};

} // namespace host
