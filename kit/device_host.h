// device_host.h: a device the host drives itself, for a host with no threads
// of its own for sound (the browser page): the host asks for the sound when
// its output wants more, and reports which of the frames it was given is
// heard when, from its own audio clock and output latency. A sync is heard
// when its frame is, never past what the host has been given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/device_set.h"

namespace kit {

class HostDevice;

// The host's side: one per host, shared with the set it gives the kit.
class HostFeed {
  public:
    // Whether the host can play sound at all (the set has no device otherwise).
    void set_available(bool available) { available_ = available; }
    bool available() const { return available_; }
    bool open() const { return device_ != nullptr; }
    int rate() const; // of the open device; 0 when none is
    // The next `frames` stereo frames of the open device, appended to `out`
    // (interleaved); nothing when no device is open.
    void render(std::size_t frames, std::vector<int16_t>& out);
    // Of all the frames render() has given, frame number `frame` (from 0)
    // begins to be heard at `at_ns` (steady clock).
    void heard(uint64_t frame, int64_t at_ns);

  private:
    friend class HostDevice;
    bool available_ = true;
    HostDevice* device_ = nullptr;
    uint64_t rendered_ = 0;           // frames given by render(), every device's
    std::optional<HeardPoint> heard_; // the latest report, in the feed's frames
};

class HostDevice : public OutputDevice {
  public:
    HostDevice(HostFeed& feed, Player& player, int rate, FilledHook filled);
    ~HostDevice() override;
    HostDevice(const HostDevice&) = delete;
    HostDevice& operator=(const HostDevice&) = delete;
    // The host's latest report since the open, in the player's frames,
    // limited to what the host has been given.
    std::optional<HeardPoint> heard_point() const override;

  private:
    friend class HostFeed;
    HostFeed& feed_;
    Player& player_;
    const int rate_;
    const FilledHook filled_;
    const int64_t player_base_; // the player's frames handed out at the open
    const int64_t feed_base_;   // the feed's frames rendered at the open
};

// The set of one device over the host's feed, listed as `name`.
class HostDevices : public DeviceSet {
  public:
    HostDevices(std::shared_ptr<HostFeed> feed, std::string name)
        : feed_(std::move(feed)), name_(std::move(name)) {}
    SoundChoice choice() const override;
    std::string missing() override;
    std::vector<std::string> setup_entries() override;
    std::unique_ptr<OutputDevice> open(const std::string& entry, int rate, Player& player,
                                       FilledHook filled, std::string& why) override;
    std::string playing_through() const override;

  private:
    std::shared_ptr<HostFeed> feed_;
    const std::string name_;
};

} // namespace kit
