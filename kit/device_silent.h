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
    SilentDevice(Player& player, int rate);
    uint64_t heard_frame() const override { return player_.handed_out(); }
    void set_paused(bool paused) override;

  private:
    void consume(); // what is due by the clock
    Player& player_;
    const int rate_;
    std::chrono::steady_clock::time_point start_, paused_at_;
    uint64_t consumed_ = 0;
    std::vector<int16_t> scratch_;
    std::unique_ptr<PollingThread> thread_; // last: stopped first
};

} // namespace kit
