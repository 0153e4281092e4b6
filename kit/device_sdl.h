// device_sdl.h: SDL2's audio: the subsystem with its list of devices, and the
// output device fed from the player by SDL's callback. A sync is heard when
// its frame is: frames handed to the device before the last callback, plus
// the time since it, minus the device buffer (the latency), and never past
// what the device has been given.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kit/device.h"
#include "kit/device_set.h"
#include "kit/player.h"

namespace kit {

// SDL's audio subsystem, brought up when first asked for: the window's set
// of devices.
class SdlAudio : public DeviceSet {
  public:
    SdlAudio() = default;
    ~SdlAudio() override;
    SdlAudio(const SdlAudio&) = delete;
    SdlAudio& operator=(const SdlAudio&) = delete;
    bool up() override;          // false when SDL has no audio
    void down() override;        // quits the subsystem when it is up
    int device_count() override; // -1 when SDL cannot list them
    std::vector<std::string> device_names() override;
    std::unique_ptr<OutputDevice> open(const std::string& name, int rate, Player& player) override;

  private:
    bool up_ = false;
};

class SdlDevice : public OutputDevice {
  public:
    // Opens `name` (empty: SDL's default) at `rate`; nullptr when it will not open.
    static std::unique_ptr<SdlDevice> open(const std::string& name, int rate, Player& player);
    ~SdlDevice() override;
    uint64_t heard_frame() const override;

  private:
    SdlDevice(Player& player, int rate) : player_(player), rate_(rate) {}
    static void callback(void* user, Uint8* stream, int length);
    Player& player_;
    const int rate_;
    SDL_AudioDeviceID id_ = 0;
    int latency_frames_ = 0;
    std::atomic<uint64_t> heard_base_{0}; // frames handed out before the last callback
    std::atomic<int64_t> heard_stamp_{0}; // steady clock ns of the last callback
    std::atomic<uint64_t> heard_span_{0}; // frames handed out by the last callback
};

} // namespace kit
