// device_virtual.h: the output device of a headless run: no threads; the
// sound of each refresh of virtual time is rendered when the frame boundary
// says so, into the WAV file and for the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kit/device.h"
#include "kit/player.h"
#include "kit/wav_file.h"

namespace kit {

// Where the rendered sound goes; it outlives the devices.
struct RenderedSound {
    WavFile* wav = nullptr;       // when the run writes one
    std::vector<int16_t> samples; // interleaved stereo, until the host takes them
};

class VirtualDevice : public OutputDevice {
  public:
    VirtualDevice(Player& player, RenderedSound& out) : player_(player), out_(out) {}
    uint64_t heard_frame() const { return player_.handed_out(); }
    std::optional<HeardPoint> heard_point() const override {
        const auto frame = static_cast<int64_t>(player_.handed_out());
        return HeardPoint{frame, 0, frame};
    }
    // Renders the next `frames` frames.
    void render(std::size_t frames);

  private:
    Player& player_;
    RenderedSound& out_;
};

} // namespace kit
