// device_host.cpp: the device the host drives.
#include "kit/device_host.h"

#include <algorithm>
#include <mutex>

namespace kit {

int HostFeed::rate() const {
    return device_ ? device_->rate_ : 0;
}

void HostFeed::render(std::size_t frames, std::vector<int16_t>& out) {
    if (!device_ || frames == 0)
        return;
    const std::size_t at = out.size();
    out.resize(at + 2 * frames);
    {
        std::lock_guard lock(device_->player_.mutex);
        device_->player_.take_frames(out.data() + at, frames);
    }
    rendered_ += frames;
}

HostDevice::HostDevice(HostFeed& feed, Player& player, int rate)
    : feed_(feed), player_(player), rate_(rate), player_base_(player.handed_out()),
      feed_base_(feed.rendered_) {
    feed_.device_ = this;
}

HostDevice::~HostDevice() {
    if (feed_.device_ == this)
        feed_.device_ = nullptr;
}

uint64_t HostDevice::heard_frame() const {
    const uint64_t heard = feed_.heard_ > feed_base_ ? feed_.heard_ - feed_base_ : 0;
    return std::min(player_base_ + heard, player_.handed_out());
}

std::vector<std::string> HostDevices::device_names() {
    if (!feed_->available())
        return {};
    return {name_};
}

std::unique_ptr<OutputDevice> HostDevices::open(const std::string& name, int rate, Player& player) {
    if (!feed_->available() || feed_->open() || (!name.empty() && name != name_))
        return nullptr;
    return std::make_unique<HostDevice>(*feed_, player, rate);
}

} // namespace kit
