// timer.cpp: the kit's timer.
#include "kit/timer.h"

#include "kit/heard_clock.h"

namespace kit {

// Calls the installed routine as often as is due, measured in virtual frame boundaries or on the
// steady clock. Either way the calls already made are compared with the total due since the start,
// and the shortfall is made up one call at a time. Virtual and real time keep separate counts,
// which continue_in_real_time joins.
void FrameTimer::install(uint32_t rate_mhz, bool display_paced, KitTimerRoutine routine) {
    rate_ = rate_mhz;
    display_paced_ = display_paced;
    virtual_calls_ = 0;
    routine_.store(routine);
    installed_.store(true);
}

void FrameTimer::remove() {
    std::lock_guard calling(calling_);
    installed_.store(false);
    routine_.store(nullptr);
}

void FrameTimer::call() {
    calls_.fetch_add(1);
    if (KitTimerRoutine routine = routine_.load())
        routine();
}

void FrameTimer::run_virtual(uint64_t n, uint32_t boundary_rate) {
    // Worked out from the whole count, so rounding never builds up: 141 boundaries at 70000 mHz
    // with a 35000 mHz timer give 70 calls.
    const uint64_t due = display_paced_ ? n : n * static_cast<uint64_t>(rate_) / boundary_rate;
    while (virtual_calls_ < due) {
        ++virtual_calls_;
        call();
    }
}

void FrameTimer::run_realtime(uint32_t refresh) {
    using clock = std::chrono::steady_clock;
    const bool installed = installed_.load();
    // Real time starts at the first run that sees the timer installed, not at the install itself.
    if (installed && !was_installed_) {
        start_ = clock::now();
        ticks_ = 0;
    }
    was_installed_ = installed;
    if (!installed)
        return;
    const uint32_t r = display_paced_ ? refresh : rate_;
    const uint64_t due = ticks_due(start_ns(), now_ns(), r);
    std::lock_guard calling(calling_);
    // Checked again under the lock, since remove may have taken it first.
    while (ticks_ < due && installed_.load()) {
        ++ticks_;
        call();
    }
}

std::optional<int64_t> FrameTimer::next_realtime_call_ns(uint32_t refresh) const {
    if (!installed_.load() || !was_installed_)
        return std::nullopt;
    return tick_due_ns(start_ns(), ticks_ + 1, display_paced_ ? refresh : rate_);
}

int64_t FrameTimer::start_ns() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(start_.time_since_epoch()).count();
}

int64_t FrameTimer::now_ns() {
    return steady_now_ns();
}

void FrameTimer::continue_in_real_time(uint32_t refresh) {
    const uint32_t r = display_paced_ ? refresh : rate_;
    // Marks the install as already seen, or run_realtime would restart the clock and zero the
    // ticks.
    was_installed_ = installed_.load();
    ticks_ = virtual_calls_;
    start_ = std::chrono::steady_clock::now();
    // Nanoseconds times 1000 for mHz: 140 ticks at 70000 mHz put the start 2 s back.
    if (r != 0)
        start_ -= std::chrono::nanoseconds(static_cast<int64_t>(ticks_ * 1000000000000ull / r));
}

TimerImage FrameTimer::save() const {
    return {installed_.load(), routine_.load(), rate_,
            display_paced_,    calls_.load(),   virtual_calls_};
}

void FrameTimer::back_to(const TimerImage& image) {
    std::lock_guard calling(calling_);
    installed_.store(image.installed);
    routine_.store(image.routine);
    rate_ = image.rate;
    display_paced_ = image.display_paced;
    calls_.store(image.calls);
    virtual_calls_ = image.virtual_calls;
    ticks_ = 0;
    start_ = {};
    was_installed_ = false;
    paused_at_ = {};
}

void FrameTimer::pause() {
    paused_at_ = std::chrono::steady_clock::now();
}

void FrameTimer::resume() {
    // Moving the start by the pause leaves the number of calls due unchanged.
    start_ += std::chrono::steady_clock::now() - paused_at_;
}

} // namespace kit
