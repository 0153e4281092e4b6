// device_set.h: a family of real-time output devices the host offers the kit
// (the sound server's stream, SDL2's devices, the browser page's own). The
// host hands the kit its sets in the order `--sound auto` tries them; the
// sound setup lists their devices in that order, before the silent device,
// which is the kit's own and in no set. The kit itself links no sound
// library: each set is a library of its own that the host links.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kit/device.h"
#include "kit/player.h"

namespace kit {

enum class SoundChoice;

class DeviceSet {
  public:
    virtual ~DeviceSet() = default;
    // The --sound choice that asks for this set alone (SoundChoice::Auto:
    // none does).
    virtual SoundChoice choice() const = 0;
    // Empty when the set may play; otherwise one line saying why it cannot
    // ("no sound server answered ...", "SDL2 has no audio (...)"). May wait
    // for an answer (the sound server: a second at most).
    virtual std::string missing() = 0;
    // The sound setup's lines for the set's devices, each one open() takes;
    // none when the set cannot play.
    virtual std::vector<std::string> setup_entries() = 0;
    // Opens `entry` (one of setup_entries(); empty: the set's default) at
    // `rate`, fed from `player`, calling `filled` each time it took sound;
    // nullptr with one line in `why` when it will not open.
    virtual std::unique_ptr<OutputDevice> open(const std::string& entry, int rate, Player& player,
                                               FilledHook filled, std::string& why) = 0;
    // As open(), but the device plays silence until released
    // (OutputDevice::release): a replay opens it at once, so that the
    // server has taken the stream up long before the music comes. nullptr
    // (with nothing in `why`) from a set that does not hold its devices: the
    // kit opens one when the music comes.
    virtual std::unique_ptr<OutputDevice> open_held(const std::string& /*entry*/, int /*rate*/,
                                                    Player& /*player*/, FilledHook /*filled*/,
                                                    std::string& /*why*/) {
        return nullptr;
    }
    // What the kit tells when auto passed over the sets before this one and
    // it plays: "playing through ...".
    virtual std::string playing_through() const = 0;
    // Lets go of what missing() or setup_entries() took (SDL's subsystem).
    virtual void down() {}
};

using DeviceSets = std::vector<std::shared_ptr<DeviceSet>>;

} // namespace kit
