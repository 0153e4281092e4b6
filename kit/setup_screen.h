// setup_screen.h: the kit's own text-mode sound setup, drawn into an 80 x 25
// colour text screen and driven by a BIOS-style key reader.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kit/mix_rate.h"

namespace kit {

inline constexpr const char* kSilentDeviceName = "No sound (silent output)";

struct SetupChoices {
    std::vector<std::string> devices; // output devices; the last is the silent one
    int device = 0;                   // index into devices
    int rate = kDefaultMixRate;       // mixing rate, one of kSetupRates
    bool stereo = true;
    int quality = 1; // 0 no interpolation, 1 linear, 2 spline
};

// Shows the menu in `screen` (4000 bytes: 80 x 25 cells of character and
// attribute) and reads keys with `read_key` (0 then a scan code for an
// extended key): up and down choose a line, left and right change it, Enter
// accepts (true, `choices` updated), Esc leaves (false, `choices` as they
// were). The screen is cleared on the way out.
bool run_setup_screen(uint8_t* screen, const std::function<int()>& read_key, SetupChoices& choices);

} // namespace kit
