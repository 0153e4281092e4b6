// fonts_fuzz.cpp: any file as both font strips: each strip holds the file's
// first bytes and zero past a shorter one, the TextLayer is made, and the
// proportional glyphs are measured as the marker row walk says.
#include <cstdint>
#include <cstring>

#include "act1/fonts.h"
#include "loader_bench.h"
#include "video/surface.h"

namespace {

// The glyphs as the marker row lays them out: its zero bytes, taken in pairs
// from the left, open and close the glyphs of codes 32, 33, ... in turn. A
// glyph starts at its opening zero and is as wide as the distance to its
// closing one (kept to a byte); a last zero left without a partner gives its code an offset
// and width 0; codes 0 to 31, and those past the last pair or past 255, have
// neither.
void check_measure() {
    const uint8_t* marker = &PropFont[PROP_MARKER_ROW * PROP_FONT_WIDTH];
    int zeros[PROP_FONT_WIDTH];
    int count = 0;
    for (int x = 0; x < PROP_FONT_WIDTH; x++)
        if (marker[x] == 0)
            zeros[count++] = x;
    bool widths = true, offsets = true;
    for (int ch = 0; ch < 256; ch++) {
        const int k = ch - 32; // the code's pair
        int offset = 0, width = 0;
        if (k >= 0 && 2 * k < count)
            offset = zeros[2 * k];
        if (k >= 0 && 2 * k + 1 < count)
            width = zeros[2 * k + 1] - zeros[2 * k];
        widths = widths && PropGlyphWidth[ch] == uint8_t(width); // a width table of bytes
        offsets = offsets && PropGlyphOffset[ch] == offset;
    }
    loader_bench::check(widths, "each glyph is as wide as its pair of marker zeros are apart");
    loader_bench::check(offsets, "each glyph starts at the first zero of its pair");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    loader_bench::ready();
    loader_bench::serve("rom1474.raw", data, size);
    loader_bench::serve("f2_842.raw", data, size);
    std::memset(FixedFont, 0x55, sizeof FixedFont);
    std::memset(PropFont, 0x55, sizeof PropFont);
    std::memset(PropGlyphWidth, 0x55, sizeof PropGlyphWidth);
    loader_bench::load(fonts_load);
    loader_bench::check(TextLayer.data32 != nullptr && TextLayer.XRES == 320 &&
                            TextLayer.YRES == 240 && TextLayer.mode == PIXEL_32BPP,
                        "the TextLayer is a 320 x 240 32-bit surface");
    loader_bench::release(&TextLayer);
    loader_bench::check(loader_bench::holds_prefix(FixedFont, sizeof FixedFont, data, size, 0),
                        "the fixed font is the file's first bytes, then zero");
    loader_bench::check(loader_bench::holds_prefix(PropFont, sizeof PropFont, data, size, 0),
                        "the proportional font is the file's first bytes, then zero");
    check_measure();

    // The measure alone, over the strip as it is: the same tables again.
    std::memset(PropGlyphOffset, 0x55, sizeof PropGlyphOffset);
    prop_font_measure();
    check_measure();
    return 0;
}
