// fonts.cpp: the two bitmap font strips, the measuring of the proportional
// glyphs and the glyph and text drawing into 32-bit surfaces.
#include "act1/fonts.h"

#include <cstdio>
#include <cstring>

#include "platform/fatal_end.h"
#include "platform/pc.h"

uint8_t FixedFont[FIXED_FONT_WIDTH * FIXED_FONT_HEIGHT];
uint8_t PropFont[PROP_FONT_WIDTH * PROP_FONT_HEIGHT];
uint8_t PropGlyphWidth[256];
uint16_t PropGlyphOffset[256];
FRAMEBUFFER TextLayer;

// Reads at most `size` bytes of the named file into `table`, which is zeroed
// first, so a short file leaves the rest 0 and a long one is cut off; ends
// the program with `message` when the file cannot be opened.
static void font_file_read(const char* name, uint8_t* table, size_t size, const char* message) {
    FILE* file = pc_fopen(name, "rb");
    if (file == nullptr)
        fatal_end(message, 0);
    memset(table, 0, size);
    size_t got = fread(table, 1, size, file);
    (void)got; // a short file is used with whatever it holds
    fclose(file);
}

void fonts_load(void) {
    surface_alloc(320, 240, &TextLayer); // the show sequence checks the result
    font_file_read("rom1474.raw", FixedFont, sizeof FixedFont, "\nMissing file rom1474.raw");
    font_file_read("f2_842.raw", PropFont, sizeof PropFont, "\nMissing file f2_842.raw");
    prop_font_measure();
}

void prop_font_measure(void) {
    const uint8_t* marker = &PropFont[PROP_MARKER_ROW * PROP_FONT_WIDTH];
    memset(PropGlyphWidth, 0, sizeof PropGlyphWidth);
    memset(PropGlyphOffset, 0, sizeof PropGlyphOffset);
    int p = 0;
    // The tables hold 256 codes; a strip marking more glyphs than codes 32..255
    // leaves the rest unmeasured.
    for (int ch = 32; ch < 256; ch++) {
        while (p < PROP_FONT_WIDTH && marker[p] != 0)
            p++;
        if (p >= PROP_FONT_WIDTH)
            return;
        PropGlyphOffset[ch] = uint16_t(p);
        int e = p + 1;
        while (e < PROP_FONT_WIDTH && marker[e] != 0)
            e++;
        if (e >= PROP_FONT_WIDTH)
            return; // the pair is not closed: the glyph keeps width 0
        PropGlyphWidth[ch] = uint8_t(e - p);
        p = e + 1;
        if (p >= PROP_FONT_WIDTH)
            return;
    }
}

void prop_glyph_draw(int x, int y, int ch, FRAMEBUFFER* surface, uint32_t colour) {
    if (ch < 0 || ch > 255)
        return;
    int w = PropGlyphWidth[ch];
    int o = PropGlyphOffset[ch];
    for (int r = 0; r < PROP_GLYPH_ROWS; r++) {
        const uint8_t* dots = &PropFont[r * PROP_FONT_WIDTH + o];
        uint32_t* pixels = surface->data32 + (y + r) * surface->XRES + x;
        for (int k = 0; k < w; k++) {
            if (dots[k] == 0)
                pixels[k] = colour;
        }
    }
}

void prop_text_draw(int x, int y, const char* text, FRAMEBUFFER* surface, uint32_t colour) {
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c != 0; c++) {
        prop_glyph_draw(x, y, *c, surface, colour);
        x += PropGlyphWidth[*c];
    }
}

void fixed_glyph_draw(int x, int y, int ch, FRAMEBUFFER* surface, uint32_t colour) {
    // Codes outside 32..90 have no glyph in the strip; they draw nothing, as a
    // space does.
    if (ch < FIXED_FONT_FIRST || ch > FIXED_FONT_LAST)
        return;
    int column = 8 * (ch - FIXED_FONT_FIRST);
    for (int r = 0; r < FIXED_FONT_HEIGHT; r++) {
        const uint8_t* dots = &FixedFont[r * FIXED_FONT_WIDTH + column];
        uint32_t* pixels = surface->data32 + (y + r) * surface->XRES + x;
        for (int k = 0; k < 8; k++) {
            int d = dots[k];
            if (d >= 7)
                continue; // 7 is transparent; a byte above 7 is no shade either
            uint32_t mask = ((1u << (7 - d)) - 1u) * 0x01010101u;
            pixels[k] = colour & mask;
        }
    }
}
