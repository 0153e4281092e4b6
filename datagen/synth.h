// synth.h: the module's instruments, synthesised by the generator.
#pragma once

#include <vector>

#include "datagen/xm_writer.h"

namespace datagen {

constexpr int MUSIC_BPM = 172;
constexpr int MUSIC_TICKS_PER_ROW = 6; // four rows a beat: one row is a sixteenth note

// Every sample plays C-4 at SYNTH_RATE: 8363 Hz two octaves up.
constexpr double SYNTH_RATE = 8363.0 * 4.0;
constexpr int8_t DRUM_RELATIVE_NOTE = 24;
// Drums play C-4; kick, snare and hats play their low-passed variant (their
// instrument's second sample) at the same pitch from C-5 (note 61) up.
constexpr int FILTERED_DRUM_NOTE = 61;
// A pitched sample holds whole cycles of PITCH_PERIOD samples; with the fine
// tune below its C-4 sounds at 261.6 Hz, middle C.
constexpr int PITCH_PERIOD = 128;
constexpr int8_t PITCHED_RELATIVE_NOTE = 24;
constexpr int8_t PITCHED_FINETUNE = 2;

// Instrument numbers as the pattern cells name them.
enum : uint8_t {
    INS_KICK = 1,
    INS_SNARE,
    INS_CLOSED_HAT,
    INS_OPEN_HAT,
    INS_SUB,
    INS_REESE,
    INS_PAD,
    INS_STAB,
    INS_LEAD,
    INS_PLUCK,
    INS_CRASH,
    INS_RISER,
    INSTRUMENT_COUNT = INS_RISER,
};

std::vector<xm::Instrument> make_instruments(); // instrument n at index n - 1

} // namespace datagen
