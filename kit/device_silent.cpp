// device_silent.cpp: the silent output device.
#include "kit/device_silent.h"

#include <mutex>

namespace kit {

// Takes the player's sound at the pace of the steady clock and drops it. consume() runs on a
// polling thread or from step(), and takes the frames due since construction less those already
// taken.
SilentDevice::SilentDevice(Player& player, int rate, bool threaded)
    : player_(player), rate_(rate), start_(std::chrono::steady_clock::now()) {
    if (threaded)
        thread_ = std::make_unique<PollingThread>([this] { consume(); });
}

void SilentDevice::consume() {
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::steady_clock::now() - start_)
                             .count();
    // Worked out from the whole elapsed time, so rounding never adds up: 10 ms at 44100 is 441
    // frames.
    const uint64_t due = static_cast<uint64_t>(elapsed) * rate_ / 1000000;
    if (due > consumed_) {
        const std::size_t frames = static_cast<std::size_t>(due - consumed_);
        scratch_.resize(2 * frames);
        std::lock_guard lock(player_.mutex);
        player_.take_frames(scratch_.data(), frames);
        consumed_ = due;
    }
}

} // namespace kit
