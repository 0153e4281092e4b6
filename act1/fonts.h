// fonts.h: the fixed 8 x 15 font, the proportional 26-pixel font and the
// TextLayer both acts write their text into.
#pragma once

#include <cstdint>

#include "video/surface.h"

#define FIXED_FONT_WIDTH 474
#define FIXED_FONT_HEIGHT 15
#define PROP_FONT_WIDTH 842
#define PROP_FONT_HEIGHT 28

extern uint8_t FixedFont[FIXED_FONT_WIDTH * FIXED_FONT_HEIGHT]; // "rom1474.raw"
extern uint8_t PropFont[PROP_FONT_WIDTH * PROP_FONT_HEIGHT];    // "f2_842.raw"
extern uint8_t PropGlyphWidth[256];
extern uint16_t PropGlyphOffset[256];
extern FRAMEBUFFER TextLayer;

void fonts_load(void); // ends the program when a font file is missing
void prop_font_measure(void);
void prop_glyph_draw(int x, int y, int ch, FRAMEBUFFER* surface, uint32_t colour);
void prop_text_draw(int x, int y, const char* text, FRAMEBUFFER* surface, uint32_t colour);
void fixed_glyph_draw(int x, int y, int ch, FRAMEBUFFER* surface, uint32_t colour);
