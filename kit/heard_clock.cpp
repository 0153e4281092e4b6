// heard_clock.cpp: frames to steady clock time and back, and the kit
// thread's next wake.
#include "kit/heard_clock.h"

#include <chrono>

#include <algorithm>

namespace kit {
namespace {

using wide = __int128;
constexpr wide kNsPerSecond = 1000000000;
constexpr wide kPsPerSecond = 1000000000000; // rates in millihertz: ns * mHz / 1e12

wide floor_div(wide a, wide b) {
    // C++ division drops the fraction towards zero: -7 / 2 gives -3, and the step down makes it
    // -4. Times before the reported point need this.
    wide q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}
wide ceil_div(wide a, wide b) {
    return -floor_div(-a, b);
}
int64_t clamp64(wide v) {
    return static_cast<int64_t>(std::clamp<wide>(v, INT64_MIN, INT64_MAX));
}

} // namespace

int64_t heard_time_ns(const HeardPoint& point, int rate, int64_t frame) {
    // Rounded up to the first whole nanosecond at which frames_heard_by() counts the frame: one
    // frame at 44100 is 22675.7 ns, so 22676.
    const wide offset = ceil_div(static_cast<wide>(frame - point.frame) * kNsPerSecond, rate);
    return clamp64(point.at_ns + offset);
}

int64_t frames_heard_by(const HeardPoint& point, int rate, int64_t now_ns) {
    // The 1 counts the reported frame itself: for frame 100, 101 frames are heard at at_ns and 100
    // one nanosecond before. In 64 bits the product would overflow after about 2.4 days at 44100.
    const wide heard =
        point.frame + floor_div(static_cast<wide>(now_ns - point.at_ns) * rate, kNsPerSecond) + 1;
    return clamp64(std::max<wide>(std::min<wide>(heard, point.limit), 0));
}

uint64_t ticks_due(int64_t start_ns, int64_t now_ns, uint32_t rate_millihz) {
    if (now_ns <= start_ns)
        return 0;
    return static_cast<uint64_t>(static_cast<wide>(now_ns - start_ns) * rate_millihz /
                                 kPsPerSecond);
}

int64_t tick_due_ns(int64_t start_ns, uint64_t tick, uint32_t rate_millihz) {
    if (rate_millihz == 0)
        return INT64_MAX;
    // Rounded up to pair with the rounding down in ticks_due(): at 60000 mHz tick 1 falls at
    // 16666667 ns, while 16666666 still counts 0 ticks.
    return clamp64(start_ns + ceil_div(static_cast<wide>(tick) * kPsPerSecond, rate_millihz));
}

int64_t next_wake_ns(const WakeInputs& in) {
    wide wake = static_cast<wide>(in.now_ns) + std::max<int64_t>(in.max_wait_ns, 0);
    if (in.next_tick_ns)
        wake = std::min<wide>(wake, *in.next_tick_ns);
    if (in.next_sync_frame && in.heard) {
        const HeardPoint& p = *in.heard;
        const int64_t heard_at = heard_time_ns(p, in.rate, *in.next_sync_frame);
        // A sync whose time has passed but whose frame is not below the limit changes nothing
        // here; waking at once would spin until the device is given more sound.
        if (heard_at > in.now_ns)
            wake = std::min<wide>(wake, heard_at);
        else if (*in.next_sync_frame < p.limit)
            wake = in.now_ns; // already heard: deliver now
    }
    return clamp64(std::max<wide>(wake, in.now_ns));
}

int64_t steady_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace kit
