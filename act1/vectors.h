// vectors.h: the vector paths of the opening act, in the *_sse2.cpp and
// *_avx2.cpp files beside the plain ones, and what they share with them.
#pragma once

#include <cstdint>

#include "act1/ramps.h"
#include "video/surface.h"

// The average of a pixel and its sample, all four bytes, the top byte (set by
// the star) as well.
inline uint32_t warp_pixel(uint32_t own, uint32_t source) {
    return ((own >> 1) & 0x7F7F7F7Fu) + ((source >> 1) & 0x7F7F7F7Fu);
}

// field_sse2.cpp: sweeps a quadrant as field.cpp's warp_quadrant does, the
// rows in bands of four for as long as whole bands are left, and gives the
// row where the plain sweep goes on. The frame's rows must lie one after
// another.
int warp_quadrant_bands(int cx, int cy, int y0, int y1, int dy, int x0, int x1, int dx);

// logo_sse2.cpp: logo_paint, four pixels at a time.
void logo_paint_sse2(uint32_t colour);
// logo_avx2.cpp: speckle_fill; with `logo`, the pixels under the logo get
// logoColour in the same pass, as logo_paint would give them first.
void speckle_fill_avx2(uint32_t colour, int percentage, bool logo, uint32_t logoColour);

#define LEVEL_MAX (RAMP_LEVELS - 1)

// ramps_sse2.cpp, ramps_avx2.cpp: pixels first .. end-1 of the source
// through BlackRamp (or WhiteRamp) at level into the destination, in whole
// vectors; give the pixel where the plain path goes on.
int ramp_apply_sse2(bool white, FRAMEBUFFER* source, int level, FRAMEBUFFER* destination, int first,
                    int end);
int ramp_apply_avx2(bool white, FRAMEBUFFER* source, int level, FRAMEBUFFER* destination, int first,
                    int end);
// ramps_sse2.cpp: layer_add_rows over one row's bytes in whole sixteens;
// gives the bytes done.
int layer_add_row_sse2(uint8_t* to, const uint8_t* from, int bytes);
