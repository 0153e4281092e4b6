// timer.h: the kit's timer: the show's timer routine called once per display
// refresh (display synchronised, when the refresh is measurable) or at its
// own rate, in virtual time at the frame boundaries or in real time by the
// clock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

#include "audio/music_kit.h"

namespace kit {

// The timer as it stood in virtual time (FrameTimer::save, FrameTimer::back_to).
struct TimerImage {
    bool installed = false;
    KitTimerRoutine routine = nullptr;
    uint32_t rate = 0;
    bool display_paced = false;
    uint64_t calls = 0, virtual_calls = 0;
};

class FrameTimer {
  public:
    // Installs `routine` at `rate_mhz`; once per refresh when `display_paced`.
    void install(uint32_t rate_mhz, bool display_paced, KitTimerRoutine routine);
    bool installed() const { return installed_.load(); }
    // No call of the routine runs after this returns.
    void remove();

    // Virtual time, `n` boundaries of `boundary_rate` mHz since the install:
    // the calls due by then (one per boundary when display paced).
    void run_virtual(uint64_t n, uint32_t boundary_rate);
    // Real time, from the kit's thread only: the calls due by the clock since
    // the install; `refresh` is the measured refresh in mHz.
    void run_realtime(uint32_t refresh);
    // Real time, from the kit's thread only: when the next call falls due
    // (steady clock ns); none while no timer is installed.
    std::optional<int64_t> next_realtime_call_ns(uint32_t refresh) const;

    uint64_t calls() const { return calls_.load(); } // routine calls so far

    // Real time, while the kit's thread is stopped: the time between pause
    // and resume is not counted.
    void pause();
    void resume();
    // From virtual time to real time: the calls made so far count as the
    // real-time ones, the clock set so that the next is due a period on.
    void continue_in_real_time(uint32_t refresh);

    // In virtual time: the timer as it stands.
    TimerImage save() const;
    // While the kit's thread is stopped: the timer as `image` was, in
    // virtual time (the real-time clock unset till continue_in_real_time).
    void back_to(const TimerImage& image);

  private:
    void call();
    int64_t start_ns() const;
    static int64_t now_ns();
    std::mutex calling_; // held while the routine runs
    std::atomic<bool> installed_{false};
    std::atomic<KitTimerRoutine> routine_{nullptr};
    uint32_t rate_ = 0;
    bool display_paced_ = false;
    std::atomic<uint64_t> calls_{0};
    uint64_t virtual_calls_ = 0; // virtual time: calls since the install
    // real time, the kit's thread's own
    uint64_t ticks_ = 0;
    std::chrono::steady_clock::time_point start_;
    bool was_installed_ = false;
    std::chrono::steady_clock::time_point paused_at_;
};

} // namespace kit
