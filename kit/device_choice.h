// device_choice.h: which output device the kit plays through: chosen by
// kit_detect_device (the host's sets, by --sound) or on the sound setup
// screen, then opened, falling back to the silent device.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/device.h"
#include "kit/device_set.h"
#include "kit/kit.h"
#include "kit/player.h"

namespace kit {

enum class DeviceKind { Virtual, Set, Silent };

struct DeviceChoice {
    DeviceKind kind = DeviceKind::Virtual;
    std::shared_ptr<DeviceSet> set; // the host's set chosen (DeviceKind::Set)
    bool set_ready = false;         // its missing() found nothing missing already
    std::string entry;              // the set's device chosen in the setup; empty: its default
    std::string passed_over;        // why auto passed over the sets before the one chosen
};

// What the setup screen shows and changes besides the device.
struct SoundSettings {
    int rate;
    bool stereo;
    int quality;
};

// The host's set that --sound `choice` asks for alone; null when it has none.
std::shared_ptr<DeviceSet> set_for(const Options& options, SoundChoice choice);

// kit_detect_device: headless the virtual device; otherwise the set --sound
// names, or with auto the first set that may play (the last one even when it
// says it cannot, so that opening it tells why the show is silent); silent
// when there is none.
DeviceChoice detect_choice(const Options& options);

// kit_setup_screen on the text screen `screen`, keys from `read_key`: the
// device picked, with `settings` changed as the user set them; nothing when
// the user left with Esc.
std::optional<DeviceChoice> setup_choice(const Options& options, uint8_t* screen,
                                         const std::function<int()>& read_key,
                                         SoundSettings& settings);

// The silent device, heard from `from`: the sound taken by the clock.
std::unique_ptr<OutputDevice> silent_device(Player& player, int rate, HeardPoint from);

// Opens `choice` in real time at `rate`: its set's device, or the silent one
// when it is silent or its set will not open (told through `tell`, as is a
// fallback of auto). nullptr only when the device picked by name on the
// setup screen will not open. `held`: the device open_held() gave, once
// released, taken instead of a new one.
std::unique_ptr<OutputDevice> open_chosen(const DeviceChoice& choice, int rate, Player& player,
                                          FilledHook filled,
                                          const std::function<void(const std::string&)>& tell,
                                          std::unique_ptr<OutputDevice> held = nullptr);

// For a replay: `choice`'s device opened at once, held silent until the
// music comes (DeviceSet::open_held); nullptr when its set holds none or it
// will not open, and then open_chosen() opens one when the music comes.
std::unique_ptr<OutputDevice> open_held(const DeviceChoice& choice, int rate, Player& player,
                                        FilledHook filled);

} // namespace kit
