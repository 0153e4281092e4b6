// device_silent.cpp: the silent output device.
#include "kit/device_silent.h"

#include <chrono>
#include <vector>

namespace kit {

SilentDevice::SilentDevice(Player& player, int rate)
    : player_(player), rate_(rate), thread_([this] { run(); }) {}

SilentDevice::~SilentDevice() {
    stop_.store(true);
    wake_.notify_all();
    thread_.join();
}

void SilentDevice::run() {
    std::vector<int16_t> scratch;
    uint64_t consumed = 0;
    const auto start = std::chrono::steady_clock::now();
    while (!stop_.load()) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count();
        const uint64_t due = static_cast<uint64_t>(elapsed) * rate_ / 1000000;
        if (due > consumed) {
            const std::size_t frames = static_cast<std::size_t>(due - consumed);
            scratch.resize(2 * frames);
            std::lock_guard lock(player_.mutex);
            player_.take_frames(scratch.data(), frames);
            consumed = due;
        }
        std::unique_lock lock(wake_mutex_);
        wake_.wait_for(lock, std::chrono::milliseconds(1), [&] { return stop_.load(); });
    }
}

} // namespace kit
