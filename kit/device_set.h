// device_set.h: the real-time output devices a host offers the kit (SDL2's
// for the window, the page's for the browser): listed in the sound setup,
// the default one chosen when none is named. The silent device is the kit's
// own and is not in a set.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kit/device.h"
#include "kit/player.h"

namespace kit {

class DeviceSet {
  public:
    virtual ~DeviceSet() = default;
    virtual bool up() = 0;          // false when the set has no sound at all
    virtual void down() = 0;        // after up(): lets go of what up() took
    virtual int device_count() = 0; // -1 when the set cannot list them
    virtual std::vector<std::string> device_names() = 0;
    // Opens `name` (empty: the default one) at `rate`, fed from `player`;
    // nullptr when it will not open.
    virtual std::unique_ptr<OutputDevice> open(const std::string& name, int rate,
                                               Player& player) = 0;
};

} // namespace kit
