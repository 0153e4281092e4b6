// fonts.h: the fixed 8 x 15 font, the proportional 26-pixel font and the
// TextLayer both acts write their text into.
#pragma once

#include <cstdint>

#include "video/surface.h"

#define FIXED_FONT_WIDTH 474 // 59 glyphs of 8 columns, codes 32..90, and 2 spare
#define FIXED_FONT_HEIGHT 15
#define FIXED_FONT_FIRST 32
#define FIXED_FONT_LAST 90
#define PROP_FONT_WIDTH 842
#define PROP_FONT_HEIGHT 28
#define PROP_GLYPH_ROWS 26 // rows 0..25 hold the glyphs
#define PROP_MARKER_ROW 27 // 0 bytes delimit the glyphs

extern uint8_t FixedFont[FIXED_FONT_WIDTH * FIXED_FONT_HEIGHT]; // "rom1474.raw"
extern uint8_t PropFont[PROP_FONT_WIDTH * PROP_FONT_HEIGHT];    // "f2_842.raw"
extern uint8_t PropGlyphWidth[256];   // pixels; 0 for a code without a glyph
extern uint16_t PropGlyphOffset[256]; // first strip column of the code's glyph
extern FRAMEBUFFER TextLayer;         // 320 x 240, 32-bit; data32 null if it could not be made

// Makes the TextLayer, reads both font strips and measures the proportional
// glyphs; ends the program when a font file is missing.
void fonts_load(void);
// Fills PropGlyphOffset and PropGlyphWidth from the PropFont's marker row.
void prop_font_measure(void);
// Draws the PropFont glyph of ch (0..255) with its top-left at (x, y); no clipping.
void prop_glyph_draw(int x, int y, int ch, FRAMEBUFFER* surface, uint32_t colour);
// Draws a zero-terminated text from (x, y) rightward, glyph after glyph.
void prop_text_draw(int x, int y, const char* text, FRAMEBUFFER* surface, uint32_t colour);
// Draws the FixedFont glyph of ch with its top-left at (x, y), each dot as
// colour masked by its shade; a code outside 32..90 draws nothing.
void fixed_glyph_draw(int x, int y, int ch, FRAMEBUFFER* surface, uint32_t colour);
