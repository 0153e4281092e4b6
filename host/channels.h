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

// The lines: "tempo 6  bpm 125", then "ch note ins vol effect", then one
// line per channel ("  1 C-5  3 40  0A 0F").
std::vector<std::string> channel_lines(const kit::MusicChannels& music);

} // namespace host
