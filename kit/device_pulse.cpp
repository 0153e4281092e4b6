// device_pulse.cpp: the libpulse output device.
#include "kit/device_pulse.h"

#include <mutex>
#include <utility>

#include "kit/kit.h"

namespace kit {
namespace {

// Feeds a libpulse stream from the player and turns the stream's timing reports into the player's
// frame numbers. PulseDevice::open() gives the stream a fill callback that takes frames under the
// player's mutex and then runs the hook. PulseDevices presents the server as a single device, and
// asks for an answer anew in both missing() and setup_entries().
constexpr int kServerAnswerMs = 1000; // the longest wait for a sound server's answer

} // namespace

std::unique_ptr<PulseDevice> PulseDevice::open(int rate, Player& player, FilledHook filled,
                                               std::string& error) {
    std::unique_ptr<PulseDevice> device(new PulseDevice());
    // Read before the stream gets its callback: frames taken earlier than this would be counted in
    // the base and push the heard positions too far ahead.
    device->base_ = static_cast<int64_t>(player.handed_out()); // no one takes frames yet
    PulseOutput::Config config;
    config.rate = rate;
    // The player is captured by reference and must outlive the stream; the hook is moved in, so
    // the callback owns it.
    auto fill = [&player, filled = std::move(filled)](int16_t* out, int frames) {
        {
            std::lock_guard lock(player.mutex);
            player.take_frames(out, static_cast<std::size_t>(frames));
        }
        if (filled)
            filled();
    };
    device->output_ = PulseOutput::open(config, std::move(fill), error);
    if (!device->output_)
        return nullptr;
    return device;
}

std::optional<HeardPoint> PulseDevice::heard_point() const {
    std::optional<HeardPoint> point = output_->heard_point();
    if (point) {
        // With a base of 48000, stream frame 1000 is player frame 49000. The limit moves by the
        // same amount, or the position would be capped on the wrong scale.
        point->frame += base_;
        point->limit += base_;
    }
    return point;
}

std::string PulseDevice::lost() const {
    return output_->lost() ? output_->lost_reason() : std::string();
}

SoundChoice PulseDevices::choice() const {
    return SoundChoice::Pulse;
}

std::string PulseDevices::missing() {
    std::string server, why;
    return PulseOutput::server_answers(kServerAnswerMs, server, why) ? std::string() : why;
}

std::vector<std::string> PulseDevices::setup_entries() {
    std::string server, why;
    if (!PulseOutput::server_answers(kServerAnswerMs, server, why))
        return {};
    // A server that answers without giving a name still gets a line.
    return {"Sound server: " + (server.empty() ? std::string("PulseAudio or PipeWire") : server)};
}

std::unique_ptr<OutputDevice> PulseDevices::open(const std::string& /*entry: the one server*/,
                                                 int rate, Player& player, FilledHook filled,
                                                 std::string& why) {
    return PulseDevice::open(rate, player, std::move(filled), why);
}

std::string PulseDevices::playing_through() const {
    return "playing through the sound server";
}

} // namespace kit
