// window_keys.h: what the window's host keys do outside the window: the
// screenshot (Alt+S) and the volume kept in the settings file. Host thread.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "host/options.h"
#include "machine/machine.h"

namespace host {

// Alt+S: the picture on screen as a PNG in the current directory, named by
// date and frame; told on `errors` either way. Its file name, or empty when
// it could not be written.
std::string save_screenshot(const machine::Image& image, uint64_t frame, std::ostream& errors);

// What a volume key changed: the volume, the mute, or both (a volume key
// also unmutes).
struct VolumeChange {
    unsigned volume = 0;
    bool muted = false;
    bool volume_changed = false, mute_changed = false;
};

// The volume keys: what they changed kept in the settings file (none with
// --no-config), each setting named as it is saved; a failure is told on
// `errors` once a run (`told`).
void save_volume(const Options& options, const VolumeChange& change, std::ostream& errors,
                 bool& told);

} // namespace host
