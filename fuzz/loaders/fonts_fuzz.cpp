// fonts_fuzz.cpp: any file as both font strips: each strip holds the file's
// first bytes and zero past a shorter one, the TextLayer is made, the
// proportional glyphs are measured as the marker row walk says, and the
// opening act's announcement rows and every fixed glyph draw inside a
// surface of the TextLayer's size.
#include <cstdint>
#include <cstring>

#include "act1/act_one.h"
#include "act1/fonts.h"
#include "loader_bench.h"
#include "video/surface.h"

namespace {

// The marker row walk, written out once more: widths and offsets by code.
void walk(const uint8_t* marker, uint8_t* widths, uint16_t* offsets) {
    std::memset(widths, 0, 256);
    std::memset(offsets, 0, 256 * sizeof *offsets);
    int p = 0;
    for (int ch = 32; ch < 256; ch++) {
        while (p < PROP_FONT_WIDTH && marker[p] != 0)
            p++;
        if (p >= PROP_FONT_WIDTH)
            return;
        offsets[ch] = static_cast<uint16_t>(p);
        int e = p + 1;
        while (e < PROP_FONT_WIDTH && marker[e] != 0)
            e++;
        if (e >= PROP_FONT_WIDTH)
            return;
        widths[ch] = static_cast<uint8_t>(e - p);
        p = e + 1;
        if (p >= PROP_FONT_WIDTH)
            return;
    }
}

void check_measure() {
    uint8_t widths[256];
    uint16_t offsets[256];
    walk(&PropFont[PROP_MARKER_ROW * PROP_FONT_WIDTH], widths, offsets);
    loader_bench::check(std::memcmp(widths, PropGlyphWidth, sizeof widths) == 0,
                        "the glyph widths follow the marker row");
    loader_bench::check(std::memcmp(offsets, PropGlyphOffset, sizeof offsets) == 0,
                        "the glyph offsets follow the marker row");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    loader_bench::ready();
    loader_bench::put_file("rom1474.raw", data, size);
    loader_bench::put_file("f2_842.raw", data, size);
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

    loader_bench::OwnSurface layer(320, 240);
    for (const TextRow& row : TextRowTable)
        prop_text_draw(row.x, row.y, row.text, &layer.surface, 0x00FF0000u);
    for (int ch = 0; ch < 256; ch++)
        fixed_glyph_draw(20 + 8 * (ch % 25), 12 + 17 * (ch / 25 % 10), ch, &layer.surface,
                         0x00FFFFFFu);
    return 0;
}
