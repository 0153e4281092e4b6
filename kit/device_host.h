// device_host.h: a device the host drives itself, for a host with no threads
// of its own for sound (the browser page): the host asks for the sound when
// its output wants more, and reports how much of what it was given has been
// heard, from its own audio clock and output latency. A sync is heard when
// its frame is, never past what the host has been given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kit/device_set.h"

namespace kit {

class HostDevice;

// The host's side: one per host, shared with the set it gives the kit.
class HostFeed {
  public:
    // Whether the host can play sound at all (the set is empty otherwise).
    void set_available(bool available) { available_ = available; }
    bool available() const { return available_; }
    bool open() const { return device_ != nullptr; }
    int rate() const; // of the open device; 0 when none is
    // The next `frames` stereo frames of the open device, appended to `out`
    // (interleaved); nothing when no device is open.
    void render(std::size_t frames, std::vector<int16_t>& out);
    // Of all the frames render() has given, `frames` have been heard.
    void heard(uint64_t frames) { heard_ = frames; }

  private:
    friend class HostDevice;
    bool available_ = true;
    HostDevice* device_ = nullptr;
    uint64_t rendered_ = 0; // frames given by render(), every device's
    uint64_t heard_ = 0;
};

class HostDevice : public OutputDevice {
  public:
    HostDevice(HostFeed& feed, Player& player, int rate);
    ~HostDevice() override;
    HostDevice(const HostDevice&) = delete;
    HostDevice& operator=(const HostDevice&) = delete;
    uint64_t heard_frame() const override;

  private:
    friend class HostFeed;
    HostFeed& feed_;
    Player& player_;
    const int rate_;
    const uint64_t player_base_; // the player's frames handed out at the open
    const uint64_t feed_base_;   // the feed's frames rendered at the open
};

// The set of one device, `name`, over the host's feed.
class HostDevices : public DeviceSet {
  public:
    HostDevices(std::shared_ptr<HostFeed> feed, std::string name)
        : feed_(std::move(feed)), name_(std::move(name)) {}
    bool up() override { return feed_->available(); }
    void down() override {}
    int device_count() override { return feed_->available() ? 1 : 0; }
    std::vector<std::string> device_names() override;
    std::unique_ptr<OutputDevice> open(const std::string& name, int rate, Player& player) override;

  private:
    std::shared_ptr<HostFeed> feed_;
    const std::string name_;
};

} // namespace kit
