// channels.cpp: the music's channels as the inspector shows them.
#include "host/channels.h"

#include <cstdio>

namespace host {

// Formats the channel state as text columns: channel_lines writes the tempo and a header, then
// joins two cells a line, with note_name supplying each note. Notes count semitones from 1, twelve
// to an octave: 50 gives 49 % 12 = 1 and 49 / 12 = 4, so "C#4". The highest, 0x80, gives "G-10",
// which fills the four-character note column.
std::string note_name(int note) {
    static const char* const kNames[] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                         "F#", "G-", "G#", "A-", "A#", "B-"};
    if (note == 0x81)
        return "off";
    if (note <= 0 || note > 0x80)
        return "---";
    return kNames[(note - 1) % 12] + std::to_string((note - 1) / 12);
}

std::vector<std::string> channel_lines(const kit::MusicChannels& music) {
    std::vector<std::string> lines;
    char cell[96];
    std::snprintf(cell, sizeof cell, "tempo %d  bpm %d", music.tempo, music.bpm);
    lines.emplace_back(cell);
    lines.emplace_back(" ch note in vo fx    ch note in vo fx");
    // Two channels a line, so that the panel keeps room for the rest.
    std::string line;
    for (std::size_t i = 0; i < music.channels.size(); i++) {
        const kit::ChannelState& channel = music.channels[i];
        // Instrument 0 shows as dots.
        const std::string instrument =
            channel.instrument ? std::to_string(channel.instrument) : std::string("..");
        std::snprintf(cell, sizeof cell, " %2zu %-4s %2s %2d %02X%02X", i + 1,
                      note_name(channel.note).c_str(), instrument.c_str(), channel.volume,
                      channel.effect, channel.param);
        line += (i % 2 ? " " : "") + std::string(cell);
        // The second test flushes an odd last channel: with three channels, lines end at i = 1 and
        // i = 2.
        if (i % 2 == 1 || i + 1 == music.channels.size()) {
            lines.push_back(line);
            line.clear();
        }
    }
    return lines;
}

} // namespace host
