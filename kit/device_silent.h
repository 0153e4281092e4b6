// device_silent.h: the silent output device (--sound none, no sound device,
// or after the sound server went away): the sound is heard by the clock from
// a given point, and the device takes it from the player a little ahead of
// that, when the kit thread's turn comes.
#pragma once

#include <cstdint>
#include <vector>

#include "kit/device.h"
#include "kit/player.h"

namespace kit {

class SilentDevice : public OutputDevice {
  public:
    // Heard from `origin` on: frame origin.frame at origin.at_ns (its limit
    // is not used). The device keeps `lead_frames` taken ahead of the clock.
    SilentDevice(Player& player, int rate, HeardPoint origin, int64_t lead_frames);
    std::optional<HeardPoint> heard_point() const override;
    int64_t pump(int64_t now_ns) override;
    void set_paused(bool paused) override;

  private:
    Player& player_;
    const int rate_;
    HeardPoint origin_; // moved on by the time paused
    const int64_t lead_;
    int64_t paused_at_ns_ = -1;
    std::vector<int16_t> scratch_;
};

} // namespace kit
