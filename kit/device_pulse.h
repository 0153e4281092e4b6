// device_pulse.h: the output device over libpulse (PulseAudio, or PipeWire
// through its pulse server): the stream takes the sound from the player on
// the connection's thread, and the heard position is the server's own
// timing report, its and the sink's latency included.
#pragma once

#include <memory>
#include <string>

#include "kit/device.h"
#include "kit/device_set.h"
#include "kit/player.h"
#include "kit/pulse_output.h"

namespace kit {

class PulseDevice : public OutputDevice {
  public:
    // Opens a stream at `rate`; nullptr with one line in `error` when no
    // server answers or it will not start one.
    static std::unique_ptr<PulseDevice> open(int rate, Player& player, FilledHook filled,
                                             std::string& error);
    std::optional<HeardPoint> heard_point() const override;
    std::string lost() const override;
    void set_paused(bool paused) override { output_->set_corked(paused); }

  private:
    PulseDevice() = default;
    int64_t base_ = 0; // the player's frames handed out before the stream's first
    std::unique_ptr<PulseOutput> output_;
};

// The sound server as a set of one device (--sound pulse), listed as
// "Sound server: NAME" while a server answers.
class PulseDevices : public DeviceSet {
  public:
    SoundChoice choice() const override;
    // Asks for a server (a second at most): empty when one answers.
    std::string missing() override;
    std::vector<std::string> setup_entries() override;
    std::unique_ptr<OutputDevice> open(const std::string& entry, int rate, Player& player,
                                       FilledHook filled, std::string& why) override;
    std::string playing_through() const override;
};

} // namespace kit
