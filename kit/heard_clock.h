// heard_clock.h: the kit's arithmetic between sample frames and the steady
// clock. An output device reports "frame F is heard at time T"; from that and
// the mixing rate follow the time at which any other frame is heard, the
// frames heard by a given time, and when the kit thread must next wake: at
// the next sync's heard time or at the next timer tick, whichever is first.
//
// Frames are counted from the device's start, times are steady clock
// (CLOCK_MONOTONIC) nanoseconds. All of it is integer arithmetic, exact and
// deterministic.
#pragma once

#include <cstdint>
#include <optional>

namespace kit {

// A device's report: frame `frame` begins to be heard at `at_ns`. The heard
// position never runs past `limit`, the frames the device has been given: a
// device that stalls stalls the syncs with it.
struct HeardPoint {
    int64_t frame = 0;
    int64_t at_ns = 0;
    int64_t limit = INT64_MAX;
};

// When frame `frame` begins to be heard (the earliest such nanosecond),
// ignoring the limit.
int64_t heard_time_ns(const HeardPoint& point, int rate, int64_t frame);

// How many frames have begun to be heard by `now_ns` (frames 0 .. n-1), at
// most `limit` and never negative. A frame f is heard by now_ns exactly when
// f < frames_heard_by(...), which for f below the limit is exactly when
// heard_time_ns(f) <= now_ns.
int64_t frames_heard_by(const HeardPoint& point, int rate, int64_t now_ns);

// The timer routine's ticks, counted from the timers' start: how many are due
// by `now_ns` at `rate_millihz`, and when tick number `tick` (from 1) falls
// due. ticks_due(start, tick_due_ns(start, k, r), r) == k.
uint64_t ticks_due(int64_t start_ns, int64_t now_ns, uint32_t rate_millihz);
int64_t tick_due_ns(int64_t start_ns, uint64_t tick, uint32_t rate_millihz);

// What the kit thread knows when it goes to sleep.
struct WakeInputs {
    int64_t now_ns = 0;
    std::optional<int64_t> next_sync_frame; // the first sync still queued
    std::optional<HeardPoint> heard;        // the device's last report, if any yet
    int rate = 44100;
    std::optional<int64_t> next_tick_ns; // when the timers are installed
    int64_t max_wait_ns = 0;             // the longest sleep (a device not yet reporting)
};

// When the kit thread must wake next: the next sync's heard time or the next
// tick, whichever comes first, and never later than now + max_wait. Never
// before now. A sync already heard gives now. A sync past the device's limit
// has no heard time yet: the thread waits for a tick or max_wait.
int64_t next_wake_ns(const WakeInputs& in);

// The steady clock now, in nanoseconds: the clock every heard time is on.
int64_t steady_now_ns();

} // namespace kit
