// standin.cpp: empty stand-ins for the opening act not yet written.
#include "act1/act_one.h"
#include "act1/field.h"
#include "act1/fonts.h"
#include "act1/logo.h"
#include "act1/ramps.h"

// Satisfies the linker with zeroed tables and functions that return at once, drawing nothing;
// ramps.cpp defines some of the same names, so a program can link only one of the two.
uint8_t BlackRamp[256 * 128];
uint8_t WhiteRamp[256 * 128];
void ramps_build(void) {}
// The second act's fade-out still ends without this: flash_level falls from 127 by 4 a frame to 3,
// then -1 stops it, the picture staying undimmed.
void ramp_black_apply(FRAMEBUFFER*, int, FRAMEBUFFER*) {}
void ramp_white_apply(FRAMEBUFFER*, int, FRAMEBUFFER*) {}
void layer_add_rows(int, int, FRAMEBUFFER*, FRAMEBUFFER*) {}
uint8_t FixedFont[FIXED_FONT_WIDTH * FIXED_FONT_HEIGHT];
uint8_t PropFont[PROP_FONT_WIDTH * PROP_FONT_HEIGHT];
uint8_t PropGlyphWidth[256];
uint16_t PropGlyphOffset[256];
FRAMEBUFFER TextLayer;
void fonts_load(void) {}
void prop_font_measure(void) {}
void prop_glyph_draw(int, int, int, FRAMEBUFFER*, uint32_t) {}
void prop_text_draw(int, int, const char*, FRAMEBUFFER*, uint32_t) {}
void fixed_glyph_draw(int, int, int, FRAMEBUFFER*, uint32_t) {}
FieldEntry DisplacementField[FIELD_WIDTH * FIELD_HEIGHT];
void field_build(int, int) {}
void field_warp(int, int) {}
// Static storage starts at zero, so no pixel counts as logo.
uint8_t LogoMask[320 * 240];
void logo_load(void) {}
void logo_paint(uint32_t) {}
void speckle_fill(uint32_t, int) {}
void marker_block(int, int, uint32_t) {}
void star_marker(int, int, uint32_t) {}
void act_one_run(void) {}
