// sync_reader.cpp: bounds-checked XM layout reader and sync lister.
#include "kit/sync_reader.h"

#include <algorithm>
#include <cstring>

namespace kit {
namespace {

// Walks an XM module in file order: fixed header, order table, patterns, instruments, each part
// starting where the one before it ended. Patterns are decoded cell by cell to record where sync
// effects lie; instruments are only measured and stepped over. The accessors of Reader check
// nothing, so a range check has to come before each read. Syncs are appended in pattern, row and
// channel order, which the binary search in syncs_of_row() depends on, and silence_syncs() later
// uses the recorded offsets.
constexpr uint8_t kSyncEffect = 32;
constexpr char kSignature[] = "Extended Module: ";
constexpr std::size_t kSignatureLength = 17;
constexpr std::size_t kFixedHeader = 60;  // bytes before the header size field's span
constexpr std::size_t kHeaderFields = 20; // header size counts these and the order table
constexpr int kMaxChannels = 64;
constexpr int kMaxSamplesPerInstrument = 32;
constexpr uint32_t kMaxSampleBytes = 0x10000000;

class Reader {
  public:
    Reader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    // Compares n with what is left instead of adding at + n, which could wrap for a huge length. A
    // range of 0 bytes exactly at the end is accepted.
    bool has(std::size_t at, std::size_t n) const { return at <= size_ && n <= size_ - at; }
    uint8_t u8(std::size_t at) const { return data_[at]; }
    // Builds the little-endian value from bytes, so neither host byte order nor alignment matters.
    uint16_t u16(std::size_t at) const {
        return static_cast<uint16_t>(data_[at] | (data_[at + 1] << 8));
    }
    uint32_t u32(std::size_t at) const {
        return static_cast<uint32_t>(u16(at)) | (static_cast<uint32_t>(u16(at + 2)) << 16);
    }
    std::size_t size() const { return size_; }

  private:
    const uint8_t* data_;
    std::size_t size_;
};

// One pattern at `at`; advances `at` past it.
XmReadError read_pattern(const Reader& in, std::size_t& at, int number, int channels,
                         XmLayout& out) {
    if (!in.has(at, 9))
        return XmReadError::Truncated;
    const uint32_t header_length = in.u32(at);
    const uint16_t stored_rows = in.u16(at + 5);
    const uint16_t packed_size = in.u16(at + 7);
    // The fields read here fill 9 bytes. A longer header is accepted, and its extra bytes are
    // skipped because the data starts at header_length.
    if (header_length < 9 || stored_rows > 256)
        return XmReadError::BadPattern;
    if (!in.has(at, header_length))
        return XmReadError::Truncated;
    const int rows = stored_rows == 0 ? 256 : stored_rows;
    std::size_t p = at + header_length;
    if (!in.has(p, packed_size))
        return XmReadError::Truncated;
    out.pattern_rows.push_back(rows);
    // The next pattern starts after the declared packed size, whatever the cells below use up, so
    // spare bytes at the end are skipped.
    at = p + packed_size;
    // No packed data means every cell is empty; the row count has still been recorded above.
    if (packed_size == 0)
        return XmReadError::None; // an empty pattern
    const std::size_t end = p + packed_size;
    for (int row = 0; row < rows; ++row) {
        for (int channel = 0; channel < channels; ++channel) {
            if (p >= end)
                return XmReadError::BadPattern;
            const uint8_t first = in.u8(p++);
            std::size_t effect_at = SyncCell::npos, param_at = SyncCell::npos;
            // With the top bit set, this byte is a mask: bits 0 to 4 say which of note,
            // instrument, volume, effect and parameter follow. 0x98 has bits 3 and 4, so just an
            // effect and a parameter byte come next.
            if (first & 0x80) {
                const int fields = ((first & 0x01) != 0) + ((first & 0x02) != 0) +
                                   ((first & 0x04) != 0) + ((first & 0x08) != 0) +
                                   ((first & 0x10) != 0);
                // Checked before p moves, so p never passes end and end - p cannot wrap.
                if (end - p < static_cast<std::size_t>(fields))
                    return XmReadError::BadPattern;
                p += ((first & 0x01) != 0) + ((first & 0x02) != 0) + ((first & 0x04) != 0);
                if (first & 0x08)
                    effect_at = p++;
                if (first & 0x10)
                    param_at = p++;
            } else {
                if (end - p < 4)
                    return XmReadError::BadPattern;
                // Without the mask, the first byte is the note itself and the other four fields
                // all follow, the effect third and the parameter fourth.
                effect_at = p + 2;
                param_at = p + 3;
                p += 4;
            }
            if (effect_at != SyncCell::npos && in.u8(effect_at) == kSyncEffect) {
                SyncCell cell;
                cell.pattern = static_cast<uint16_t>(number);
                cell.row = static_cast<uint16_t>(row);
                cell.channel = static_cast<uint8_t>(channel);
                // An effect packed without its parameter byte counts as parameter 0, and the
                // offset stays npos so that nothing is written for it later.
                cell.param = param_at == SyncCell::npos ? 0 : in.u8(param_at);
                cell.effect_offset = effect_at;
                cell.param_offset = param_at;
                out.syncs.push_back(cell);
            }
        }
    }
    return XmReadError::None;
}

// One instrument at `at` with its sample headers and data; advances `at`.
XmReadError read_instrument(const Reader& in, std::size_t& at) {
    if (!in.has(at, 29))
        return XmReadError::Truncated;
    const uint32_t size = in.u32(at);
    const uint16_t samples = in.u16(at + 27);
    if (size < 29)
        return XmReadError::BadHeader;
    // An instrument without samples may end after 29 bytes, so the sample header size at offset 29
    // is not read for it.
    if (samples == 0) {
        if (!in.has(at, size))
            return XmReadError::Truncated;
        at += size;
        return XmReadError::None;
    }
    if (!in.has(at, 33))
        return XmReadError::Truncated;
    const uint32_t header_size = in.u32(at + 29);
    if (samples > kMaxSamplesPerInstrument || header_size > 0x100 || header_size < 40)
        return XmReadError::BadHeader;
    if (!in.has(at, size))
        return XmReadError::Truncated;
    std::size_t p = at + size;
    // 64 bits are needed: 32 samples of 0x10000000 bytes add up to 0x200000000.
    uint64_t data_bytes = 0;
    // All sample headers come before the first sample's data, so the lengths are summed here and
    // the data is skipped in one step.
    for (int s = 0; s < samples; ++s) {
        if (!in.has(p, header_size))
            return XmReadError::Truncated;
        const uint32_t length = in.u32(p);
        if (length > kMaxSampleBytes)
            return XmReadError::BadHeader;
        data_bytes += length;
        p += header_size;
    }
    // The first test ensures p is within the file; without it the subtraction could wrap and
    // accept any length.
    if (!in.has(p, 0) || data_bytes > in.size() - p)
        return XmReadError::Truncated;
    at = p + static_cast<std::size_t>(data_bytes);
    return XmReadError::None;
}

} // namespace

XmReadError read_xm_layout(const uint8_t* data, std::size_t size, XmLayout& out) {
    // Cleared first, so after an error `out` holds only what this call read before it stopped.
    out = XmLayout{};
    const Reader in(data, size);
    // Tested before the full header length, so a short file of another kind is NotXm, and
    // Truncated is kept for files that carry the signature.
    if (!in.has(0, kSignatureLength) || std::memcmp(data, kSignature, kSignatureLength) != 0)
        return XmReadError::NotXm;
    if (!in.has(0, kFixedHeader + kHeaderFields))
        return XmReadError::Truncated;
    out.version = in.u16(58);
    if (out.version != 0x0104)
        return XmReadError::Unsupported;
    const uint32_t header_size = in.u32(60);
    const uint16_t song_length = in.u16(64);
    const uint16_t restart = in.u16(66);
    const uint16_t channels = in.u16(68);
    const uint16_t patterns = in.u16(70);
    const uint16_t instruments = in.u16(72);
    const uint16_t tempo = in.u16(76);
    const uint16_t bpm = in.u16(78);
    if (song_length > 256 || patterns > 256 || instruments > 255 || restart > 255 ||
        channels == 0 || channels > kMaxChannels || tempo >= 32 || bpm < 32 || bpm > 255 ||
        header_size < kHeaderFields || header_size - kHeaderFields > 256)
        return XmReadError::BadHeader;
    if (!in.has(kFixedHeader, header_size))
        return XmReadError::Truncated;
    out.channels = channels;
    out.song_length = song_length;
    out.restart = restart;
    out.tempo = tempo;
    out.bpm = bpm;
    out.instruments = instruments;
    const std::size_t order_bytes = header_size - kHeaderFields;
    // Orders beyond the stored table become pattern 0. With a header size of 30 the table has 10
    // bytes, so a song length of 12 gets two zeros at the end.
    for (int i = 0; i < song_length; ++i)
        out.orders.push_back(static_cast<std::size_t>(i) < order_bytes
                                 ? in.u8(kFixedHeader + kHeaderFields + i)
                                 : 0);
    // The header size counts from its own field at offset 60: a size of 276 means 256 order bytes
    // and patterns from offset 336.
    std::size_t at = kFixedHeader + header_size;
    for (int p = 0; p < patterns; ++p) {
        const XmReadError e = read_pattern(in, at, p, channels, out);
        if (e != XmReadError::None)
            return e;
    }
    for (int i = 0; i < instruments; ++i) {
        const XmReadError e = read_instrument(in, at);
        if (e != XmReadError::None)
            return e;
    }
    return XmReadError::None;
}

// Searches by a key with the pattern above the row, so pattern 2, row 5 is 0x20005. The result
// points into layout.syncs and is valid only while that vector is alive and unchanged; a row
// without syncs gives null and 0.
RowSyncs syncs_of_row(const XmLayout& layout, int pattern, int row) {
    const auto key = [](int p, int r) { return (static_cast<long>(p) << 16) | r; };
    const long wanted = key(pattern, row);
    const auto lo =
        std::lower_bound(layout.syncs.begin(), layout.syncs.end(), wanted,
                         [&](const SyncCell& c, long k) { return key(c.pattern, c.row) < k; });
    auto hi = lo;
    while (hi != layout.syncs.end() && key(hi->pattern, hi->row) == wanted)
        ++hi;
    RowSyncs result;
    if (lo != hi) {
        result.first = &*lo;
        result.count = static_cast<std::size_t>(hi - lo);
    }
    return result;
}

void silence_syncs(std::vector<uint8_t>& bytes, const XmLayout& layout) {
    for (const SyncCell& c : layout.syncs) {
        // Bytes are overwritten in place, so the file keeps its size and the other offsets stay
        // right.
        if (c.effect_offset < bytes.size())
            bytes[c.effect_offset] = 0;
        if (c.param_offset != SyncCell::npos && c.param_offset < bytes.size())
            bytes[c.param_offset] = 0;
    }
}

const char* xm_read_error_text(XmReadError error) {
    switch (error) {
    case XmReadError::None:
        return "no error";
    case XmReadError::NotXm:
        return "not an XM module";
    case XmReadError::Unsupported:
        return "unsupported XM version (only 1.04 is played)";
    case XmReadError::BadHeader:
        return "invalid XM header";
    case XmReadError::Truncated:
        return "truncated module file";
    case XmReadError::BadPattern:
        return "corrupt pattern data";
    }
    return "unknown error";
}

} // namespace kit
