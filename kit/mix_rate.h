// mix_rate.h: the mixing rates the kit plays at.
#pragma once

namespace kit {

// The rate the kit mixes at unless the sound setup chooses another.
inline constexpr int kDefaultMixRate = 44100;

// The rates the sound setup offers.
inline constexpr int kSetupRates[] = {11025, 22050, 32000, kDefaultMixRate, 48000};

} // namespace kit
