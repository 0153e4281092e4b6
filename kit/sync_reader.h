// sync_reader.h: a bounds-checked reader of an XM file's layout that lists
// every sync command (effect 32, XM's W) by pattern, row and channel, and
// the file bytes that hold it, so the kit can hand the player a copy with
// the syncs made silent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kit {

enum class XmReadError {
    None,
    NotXm,       // no "Extended Module: " signature (an empty file included)
    Unsupported, // a version other than 1.04
    BadHeader,   // a count or size outside what the format allows
    Truncated,   // a header, pattern or sample reaches beyond the end of the file
    BadPattern,  // packed data that does not hold rows x channels cells
};

struct SyncCell {
    uint16_t pattern = 0;
    uint16_t row = 0;
    uint8_t channel = 0;
    uint8_t param = 0;
    std::size_t effect_offset = 0; // file offset of the effect type byte
    std::size_t param_offset = 0; // file offset of the parameter byte, or npos (packed without one)
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
};

struct XmLayout {
    uint16_t version = 0;
    int channels = 0;
    int song_length = 0;
    int restart = 0;
    int tempo = 0, bpm = 0;
    std::vector<uint8_t> orders;   // song_length entries
    std::vector<int> pattern_rows; // rows of each stored pattern
    std::vector<SyncCell> syncs;   // by pattern, then row, then channel
    int instruments = 0;
};

// Reads `size` bytes at `data`. Never reads outside them; no length field is
// trusted. On success `out` describes the file.
XmReadError read_xm_layout(const uint8_t* data, std::size_t size, XmLayout& out);

// The syncs of one pattern row in channel order (a view into layout.syncs).
struct RowSyncs {
    const SyncCell* first = nullptr;
    std::size_t count = 0;
};
RowSyncs syncs_of_row(const XmLayout& layout, int pattern, int row);

// Clears the effect and parameter bytes of every sync cell in `bytes` (the
// file `layout` was read from).
void silence_syncs(std::vector<uint8_t>& bytes, const XmLayout& layout);

const char* xm_read_error_text(XmReadError error);

} // namespace kit
