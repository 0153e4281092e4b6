// device_sdl.h: SDL2's audio: the subsystem with its list of devices, and the
// output device fed from the player by SDL's callback. SDL2 cannot say how
// long the sound server or the card holds the sound, so the device estimates:
// the frame heard at the last callback is the first frame it was handed, less
// one device buffer, and the position runs on by the clock, never past what
// the device has been given.
//
// A device SDL lost (removed, or its sound server gone) SDL goes on calling
// back at a pace of its own guessing, and one whose callbacks stop stalls the
// syncs. The device notices both itself, on the kit's thread (SDL's
// device-removed event goes to the window's thread, and a stalled device
// sends none): SDL stops calling it SDL_AUDIO_PLAYING, or no callback came
// for kStalledNs (one that waits for the player's mutex came). It then says
// it is lost, and the kit goes on by the clock from the last callback SDL
// made while the device played.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kit/device.h"
#include "kit/device_set.h"
#include "kit/player.h"

namespace kit {

// SDL's audio subsystem, brought up when first asked for: the window's set
// of devices (--sound sdl), listed as "SDL2: NAME".
class SdlAudio : public DeviceSet {
  public:
    SdlAudio() = default;
    ~SdlAudio() override;
    SdlAudio(const SdlAudio&) = delete;
    SdlAudio& operator=(const SdlAudio&) = delete;
    bool up();            // false when SDL has no audio
    void down() override; // quits the subsystem when it is up
    int device_count();   // -1 when SDL cannot list them
    std::vector<std::string> device_names();

    SoundChoice choice() const override;
    // SDL gives -1 devices when it cannot list them, though the default one
    // may still open: only none at all is missing.
    std::string missing() override;
    std::vector<std::string> setup_entries() override;
    std::unique_ptr<OutputDevice> open(const std::string& entry, int rate, Player& player,
                                       FilledHook filled, std::string& why) override;
    std::string playing_through() const override;

  private:
    bool up_ = false;
};

class SdlDevice : public OutputDevice {
  public:
    // Opens `name` (empty: SDL's default) at `rate`; nullptr when it will not open.
    static std::unique_ptr<SdlDevice> open(const std::string& name, int rate, Player& player,
                                           FilledHook filled);
    ~SdlDevice() override;
    static constexpr int64_t kStalledNs = 500000000; // no callback this long: lost
    std::optional<HeardPoint> heard_point() const override;
    // Called without the player's mutex (the callback takes it): once lost,
    // SDL calls back no more.
    std::string lost() const override;
    void set_paused(bool paused) override;
    SDL_AudioDeviceID sdl_id() const { return id_; }

  private:
    SdlDevice(Player& player, FilledHook filled) : player_(player), filled_(std::move(filled)) {}
    static void callback(void* user, Uint8* stream, int length);
    Player& player_;
    FilledHook filled_;
    SDL_AudioDeviceID id_ = 0;
    int latency_frames_ = 0;
    std::atomic<uint64_t> heard_base_{0}; // frames handed out before the last callback
    std::atomic<int64_t> heard_stamp_{0}; // steady clock ns of the last callback
    std::atomic<uint64_t> heard_span_{0}; // frames handed out by the last callback
    std::atomic<bool> gone_{false};       // SDL called back for a device it lost
    // When SDL last called back, and whether it is in a callback (waiting for
    // the player, which may be busy: that is no stall of SDL's)
    std::atomic<int64_t> called_ns_{0};
    std::atomic<bool> inside_{false};
    mutable std::string lost_; // the kit's thread only
};

} // namespace kit
