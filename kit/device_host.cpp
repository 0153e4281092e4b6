// device_host.cpp: the device the host drives.
#include "kit/device_host.h"

#include <mutex>
#include <utility>

#include "kit/kit.h"

namespace kit {

// Lets a host pull interleaved stereo from the player whenever its output wants more, and report
// when those frames are heard. HostDevices opens a HostDevice, which registers itself in the
// shared HostFeed; render() then draws frames through that pointer, and heard() stores the latest
// report. The feed's count runs on across devices, so a device saves both counts when it opens,
// and heard_point() shifts the report by their difference.
int HostFeed::rate() const {
    return device_ ? device_->rate_ : 0;
}

void HostFeed::render(std::size_t frames, std::vector<int16_t>& out) {
    if (!device_ || frames == 0)
        return;
    const std::size_t at = out.size();
    // Two samples a frame: 3 frames grow `out` by 6 samples, after what it already holds.
    out.resize(at + 2 * frames);
    {
        std::lock_guard lock(device_->player_.mutex);
        device_->player_.take_frames(out.data() + at, frames);
    }
    rendered_ += frames;
    // The hook runs after the player's mutex is released, so it can take that mutex itself.
    if (device_->filled_)
        device_->filled_();
}

void HostFeed::heard(uint64_t frame, int64_t at_ns) {
    heard_ = HeardPoint{static_cast<int64_t>(frame), at_ns};
}

HostDevice::HostDevice(HostFeed& feed, Player& player, int rate, FilledHook filled)
    : feed_(feed), player_(player), rate_(rate), filled_(std::move(filled)),
      player_base_(static_cast<int64_t>(player.handed_out())),
      feed_base_(static_cast<int64_t>(feed.rendered_)) {
    feed_.device_ = this;
    feed_.heard_.reset(); // a report before the open is not this device's
}

HostDevice::~HostDevice() {
    // A device that registered later keeps its place in the feed.
    if (feed_.device_ == this)
        feed_.device_ = nullptr;
}

std::optional<HeardPoint> HostDevice::heard_point() const {
    if (!feed_.heard_)
        return std::nullopt;
    // If the player stood at 5000 and the feed at 2000 at the open, the shift is 3000: a report of
    // feed frame 2100 becomes player frame 5100, and 2600 rendered gives a limit of 5600.
    const int64_t shift = player_base_ - feed_base_; // feed frames to the player's
    return HeardPoint{feed_.heard_->frame + shift, feed_.heard_->at_ns,
                      static_cast<int64_t>(feed_.rendered_) + shift};
}

SoundChoice HostDevices::choice() const {
    return SoundChoice::Auto; // the host's only set: no --sound value names it
}

std::string HostDevices::missing() {
    return feed_->available() ? std::string() : name_ + " is not available";
}

std::vector<std::string> HostDevices::setup_entries() {
    if (!feed_->available())
        return {};
    return {name_};
}

std::unique_ptr<OutputDevice> HostDevices::open(const std::string& entry, int rate, Player& player,
                                                FilledHook filled, std::string& why) {
    // The feed holds a single device pointer, so a second open is refused until the first device
    // is destroyed.
    if (!missing().empty() || feed_->open() || (!entry.empty() && entry != name_)) {
        why = name_ + " would not open";
        return nullptr;
    }
    return std::make_unique<HostDevice>(*feed_, player, rate, std::move(filled));
}

std::string HostDevices::playing_through() const {
    return "playing through " + name_;
}

} // namespace kit
