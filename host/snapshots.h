// snapshots.h: snapshots of a windowed run, kept every so many boundaries
// while it runs in virtual time (a seek's replay, frame steps): the show's
// records, its stack, the machine and the kit. A seek or a step back goes
// back in place to the newest one before the boundary it goes to and
// replays only from there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "host/key_script.h"
#include "host/show_fiber.h"
#include "host/show_records.h"
#include "kit/kit.h"
#include "machine/machine.h"

namespace host {

// The run at one frame boundary, parked at the end of its work there.
struct Snapshot {
    uint64_t frame = 0;
    std::vector<ScriptedKey> keys; // handed at or before `frame`, in order
    ShowRecordsCopy records;
    machine::MachineImage machine;
    kit::KitImage kit;
    ShowFiber::Image fiber;
    // What it holds that the snapshot kept before it does not share.
    std::size_t own_bytes() const;
};

class Snapshots {
  public:
    // Boundaries from one snapshot to the next (under two seconds at 70 Hz),
    // and one at the first boundary, before the music.
    static constexpr uint64_t kEvery = 128;

    // Kept within `budget` bytes: past it, every second one goes, and the
    // rest are kept twice as far apart.
    explicit Snapshots(std::size_t budget);

    // Whether boundary `frame` is one a snapshot is kept at: the first, or
    // one of every kEvery (twice as far apart once thinned out).
    bool spaced(uint64_t frame) const { return frame == 1 || frame % every_ == 0; }
    // Whether one is due at boundary `frame` (spaced) of a run whose keys
    // so far are `keys` (none kept there yet, or one of other keys).
    bool due(uint64_t frame, const std::vector<ScriptedKey>& keys) const;
    // The show thread, parked at the end of boundary `frame` in virtual
    // time: the run's state there, its keys so far those given.
    void keep(uint64_t frame, const std::vector<ScriptedKey>& keys, const ShowFiber& fiber,
              const machine::Machine& machine, const kit::MusicKit& music);
    // The run's state at the end of boundary `frame`, kept apart (the
    // show thread, parked there), its pages shared with those of `previous`.
    static std::unique_ptr<Snapshot> take(uint64_t frame, const std::vector<ScriptedKey>& keys,
                                          const ShowFiber& fiber, const machine::Machine& machine,
                                          const kit::MusicKit& music, const Snapshot* previous);
    // The one furthest on whose keys are those `keys` hands by its boundary.
    const Snapshot* furthest(const std::vector<ScriptedKey>& keys) const;
    // The newest one before `target` whose keys are those `keys` (a seek's
    // replay) hands by its boundary; null when there is none.
    const Snapshot* before(uint64_t target, const std::vector<ScriptedKey>& keys) const;
    // The show thread, parked: the run put back to `snapshot`. False when
    // the machine or the kit cannot be (the run must then start again).
    static bool bring_back(const Snapshot& snapshot, ShowFiber& fiber, machine::Machine& machine,
                           kit::MusicKit& music);

    std::size_t count() const { return kept_.size(); }
    std::size_t bytes() const;

  private:
    void thin_out();
    std::size_t budget_;
    uint64_t every_ = kEvery;
    std::map<uint64_t, std::unique_ptr<Snapshot>> kept_;
};

} // namespace host
