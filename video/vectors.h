// vectors.h: the vector paths of the video code, in glow_sse2.cpp and
// glow_avx2.cpp, and what they share with the plain glow.cpp.
#pragma once

#include "video/simd.h"
#include "video/surface.h"

#define EIGHTH_MASK 0xF8F8F8F8u // each byte's top five bits, an eighth after >> 3
#define HALF_MASK 0xFCFCFCFCu   // each byte's top six bits, a half after >> 1

// The plain filter of columns x0 .. x1-1 of row y, in place, left to right
// (glow.cpp).
void glow_span(FRAMEBUFFER* surface, int y, int x0, int x1);
// Filters rows first .. end-1 on `path` (SSE2 or AVX2) in bands, for as
// long as the rows lie one pitch apart in memory, and gives the first row
// it left for the plain path (glow_sse2.cpp).
int glow_bands(int first, int end, FRAMEBUFFER* surface, SimdPath path);
// One band: rows y0 .. y0+count-1, count at most 4 (glow_sse2.cpp) or 8
// (glow_avx2.cpp).
void glow_band_sse2(FRAMEBUFFER* surface, int y0, int count);
void glow_band_avx2(FRAMEBUFFER* surface, int y0, int count);
