// logo.h: the logo mask and the painters of the opening act, all writing
// whole 32-bit words into the backSurface.
#pragma once

#include <cstdint>

#define LOGO_WIDTH 320
#define LOGO_HEIGHT 240

extern uint8_t LogoMask[LOGO_WIDTH * LOGO_HEIGHT]; // non-zero: a pixel of the logo

// Clears the LogoMask and fills it from "kv9lo3.raw"; silent when missing.
void logo_load(void);
// Sets every backSurface pixel under the logo to the colour.
void logo_paint(uint32_t colour);
// Sets each pixel outside the logo to the colour with the given chance in per
// cent, drawing one random15 per such pixel.
void speckle_fill(uint32_t colour, int percentage);
// logo_paint(logoColour), then speckle_fill(colour, percentage); in one pass
// where the vectors allow.
void logo_speckle_fill(uint32_t logoColour, uint32_t colour, int percentage);
// Fills the 12 x 12 square of columns x-7..x+4 and rows y-7..y+4; no clipping.
void marker_block(int x, int y, uint32_t colour);
// marker_block, then four lines reaching 15 pixels each way through (x, y);
// the caller keeps 15 <= x <= 304 and 15 <= y <= 224.
void star_marker(int x, int y, uint32_t colour);
