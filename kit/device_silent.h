// device_silent.h: the silent output device (--sound none, or no SDL device):
// a pacing thread consumes the sound in real time; a sync is heard when its
// frame has been consumed.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "kit/device.h"
#include "kit/player.h"
#include "kit/polling_thread.h"

namespace kit {

class SilentDevice : public OutputDevice {
  public:
    // `threaded`: paced by a thread of its own; otherwise by step().
    SilentDevice(Player& player, int rate, bool threaded = true);
    uint64_t heard_frame() const override { return player_.handed_out(); }

    void step() override {
        if (!thread_)
            consume();
    }

  private:
    void consume(); // what is due by the clock
    Player& player_;
    const int rate_;
    const std::chrono::steady_clock::time_point start_;
    uint64_t consumed_ = 0;
    std::vector<int16_t> scratch_;
    std::unique_ptr<PollingThread> thread_; // last: stopped first
};

} // namespace kit
