// sync_reader_fuzz.cpp: any bytes through the sync reader: every sync it
// lists lies where it says and is found by its row's lookup, and the copy
// with the syncs silenced reads again with none. The player's side, through
// the kit's own load path and sync queue, is kit_module_fuzz.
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
        const kit::RowSyncs row = kit::syncs_of_row(layout, s.pattern, s.row);
        if (row.count == 0 || &s < row.first || &s >= row.first + row.count)
            std::abort(); // the row's lookup finds it
        for (std::size_t i = 0; i < row.count; ++i)
            if (row.first[i].pattern != s.pattern || row.first[i].row != s.row)
                std::abort();
    }
    std::vector<uint8_t> copy(data, data + size);
    kit::silence_syncs(copy, layout);
    kit::XmLayout again;
    if (kit::read_xm_layout(copy.data(), copy.size(), again) != kit::XmReadError::None ||
        !again.syncs.empty())
        std::abort();
    return 0;
}
