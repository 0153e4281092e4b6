// music_map.h: the first pass of a module through its order list, for the
// window's timeline: when each order begins and each sync comes, in music
// time. Made by playing the module in a player of its own (silent, at the
// show's rate), so the show's player is not touched.
#pragma once

#include <cstdint>
#include <vector>

struct KitModule;

namespace kit {

struct MusicMap {
    struct Order {
        int order = 0, pattern = 0;
        int64_t ms = 0; // from the music's start
    };
    struct Sync {
        int64_t ms = 0;
        uint8_t byte = 0;
        int order = 0, row = 0;
    };
    std::vector<Order> orders; // in the order played
    std::vector<Sync> syncs;   // in the order heard
    int64_t length_ms = 0;     // the whole pass
};

// The map of `module`'s first pass played at `rate` (empty when its player
// cannot play it).
MusicMap map_music(const KitModule& module, const void* file, long file_size, int rate);

} // namespace kit
