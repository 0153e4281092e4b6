// channels.cpp: the music's channels as the inspector shows them.
#include "host/channels.h"

#include <cstdio>

namespace host {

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
    char line[64];
    std::snprintf(line, sizeof line, "tempo %d  bpm %d", music.tempo, music.bpm);
    lines.push_back(line);
    lines.push_back(" ch note ins vol effect");
    int number = 1;
    for (const kit::ChannelState& channel : music.channels) {
        const std::string instrument =
            channel.instrument ? std::to_string(channel.instrument) : std::string("..");
        std::snprintf(line, sizeof line, " %2d %-4s %3s %3d %02X %02X", number++,
                      note_name(channel.note).c_str(), instrument.c_str(), channel.volume,
                      channel.effect, channel.param);
        lines.push_back(line);
    }
    return lines;
}

} // namespace host
