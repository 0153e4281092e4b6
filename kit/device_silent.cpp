// device_silent.cpp: the silent output device.
#include "kit/device_silent.h"

#include <algorithm>

namespace kit {

SilentDevice::SilentDevice(Player& player, int rate, HeardPoint origin, int64_t lead_frames)
    : player_(player), rate_(rate), origin_{origin.frame, origin.at_ns, INT64_MAX},
      lead_(std::max<int64_t>(lead_frames, 1)) {}

std::optional<HeardPoint> SilentDevice::heard_point() const {
    HeardPoint point = origin_;
    point.limit = static_cast<int64_t>(player_.handed_out());
    return point;
}

void SilentDevice::set_paused(bool paused) {
    if (paused == (paused_at_ns_ >= 0))
        return;
    if (paused) {
        paused_at_ns_ = steady_now_ns();
    } else {
        origin_.at_ns += steady_now_ns() - paused_at_ns_; // the time paused is not heard
        paused_at_ns_ = -1;
    }
}

int64_t SilentDevice::pump(int64_t now_ns) {
    const int64_t given = static_cast<int64_t>(player_.handed_out());
    const int64_t target = frames_heard_by(origin_, rate_, now_ns) + lead_;
    if (target > given) {
        const auto frames = static_cast<std::size_t>(target - given);
        scratch_.resize(2 * frames);
        player_.take_frames(scratch_.data(), frames);
    }
    // again when half the lead has been heard
    const int64_t taken = std::max(target, given);
    return heard_time_ns(origin_, rate_, taken - lead_ / 2);
}

} // namespace kit
