// sync_reader_fuzz.cpp: any bytes through the sync reader, and what it
// accepts through libxmp as the kit hands it over (syncs silenced), played
// for a few ticks with the kit's row lookups.
#include <xmp.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kit/sync_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kit::XmLayout layout;
    if (kit::read_xm_layout(data, size, layout) != kit::XmReadError::None)
        return 0;
    for (const kit::SyncCell& s : layout.syncs) {
        if (s.effect_offset >= size || data[s.effect_offset] != 32)
            std::abort();
        if (s.param_offset != kit::SyncCell::npos &&
            (s.param_offset >= size || data[s.param_offset] != s.param))
            std::abort();
        if (s.channel >= layout.channels || s.pattern >= layout.pattern_rows.size() ||
            s.row >= layout.pattern_rows[s.pattern])
            std::abort();
    }
    std::vector<uint8_t> copy(data, data + size);
    kit::silence_syncs(copy, layout);
    kit::XmLayout again;
    if (kit::read_xm_layout(copy.data(), copy.size(), again) != kit::XmReadError::None ||
        !again.syncs.empty())
        std::abort();
    xmp_context ctx = xmp_create_context();
    if (xmp_load_module_from_memory(ctx, copy.data(), static_cast<long>(copy.size())) == 0) {
        if (xmp_start_player(ctx, 8000, 0) == 0) {
            for (int tick = 0; tick < 16; ++tick) {
                if (xmp_play_frame(ctx) != 0)
                    break;
                xmp_frame_info fi;
                xmp_get_frame_info(ctx, &fi);
                const kit::RowSyncs row = kit::syncs_of_row(layout, fi.pattern, fi.row);
                for (std::size_t i = 0; i < row.count; ++i)
                    if (row.first[i].pattern != fi.pattern || row.first[i].row != fi.row)
                        std::abort();
            }
            xmp_end_player(ctx);
        }
        xmp_release_module(ctx);
    }
    xmp_free_context(ctx);
    return 0;
}
