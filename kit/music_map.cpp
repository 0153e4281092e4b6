// music_map.cpp: the first pass of a module, played silently for its times.
#include "kit/music_map.h"

#include <xmp.h>

#include "kit/module.h"

namespace kit {

MusicMap map_music(const KitModule& module, const void* file, long file_size, int rate) {
    MusicMap map;
    xmp_context player = xmp_create_context();
    if (!player)
        return map;
    if (xmp_load_module_from_memory(player, file, file_size) == 0) {
        if (xmp_start_player(player, rate, XMP_FORMAT_MONO) == 0) {
            for (int channel = 0; channel < XMP_MAX_CHANNELS; channel++)
                xmp_channel_mute(player, channel, 1);
            xmp_frame_info fi;
            int last_order = -1;
            // The time a tick begins, by the samples played before it at
            // the rate played (as the show's player counts them).
            uint64_t samples = 0;
            while (xmp_play_frame(player) == 0) {
                xmp_get_frame_info(player, &fi);
                if (fi.loop_count > 0 || fi.buffer_size <= 0)
                    break;
                const auto at = static_cast<int64_t>(samples * 1000 / static_cast<uint64_t>(rate));
                samples += static_cast<uint64_t>(fi.buffer_size) / 2; // 16-bit mono
                map.length_ms = static_cast<int64_t>(samples * 1000 / static_cast<uint64_t>(rate));
                if (fi.frame != 0)
                    continue;
                if (fi.pos != last_order)
                    map.orders.push_back({fi.pos, fi.pattern, at});
                last_order = fi.pos;
                const RowSyncs row = syncs_of_row(module.layout, fi.pattern, fi.row);
                for (std::size_t i = 0; i < row.count; ++i)
                    map.syncs.push_back({at, row.first[i].param, fi.pos, fi.row});
            }
            xmp_end_player(player);
        }
        xmp_release_module(player);
    }
    xmp_free_context(player);
    return map;
}

} // namespace kit
