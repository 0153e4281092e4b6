// channels.h: the inspector's view of the music's channels, as a tracker
// shows them: per channel the row's note, instrument, volume and effect,
// and the tempo and BPM.
#pragma once

#include <string>
#include <vector>

#include "kit/player.h"

namespace host {

// "C#4", "off" (key off), "---" (none).
std::string note_name(int note);

// The lines: "tempo 6  bpm 125", a header, then two channels a line, each
// its number, note, instrument, volume and effect ("  1 C-5   3 40 0A0F").
std::vector<std::string> channel_lines(const kit::MusicChannels& music);

} // namespace host
