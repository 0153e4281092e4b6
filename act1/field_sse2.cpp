// field_sse2.cpp: the warp of field.cpp on SSE2, a quadrant's rows in bands.
#include <immintrin.h>

#include "act1/field.h"
#include "act1/vectors.h"
#include "video/surface.h"

// The vector paths sweep a quadrant in bands of WARP_BAND rows: within a band
// column by column outward, and within a column row by row outward; the rows
// left over go through the plain sweep. A pixel's sample never lies farther from the centre
// than the pixel in either axis (field_build makes it so), so it is either
// outside the quadrant (whose sweep order stays) or a pixel both orders
// reach before this one, or the pixel itself: the bytes are the same.
// Keeping WARP_BAND rows on the go gives the processor independent work
// where a row's samples lie a pixel or two behind in the same row.
//
// For each run of CHUNK columns of a band, vectors first work out every
// pixel's sample as one offset into the frame (sourceX + 320 x sourceY, one
// multiply-add of the entry's two halves, less the centre's offset) and the
// halves of the pixels' own values, which no pixel changes before its own
// turn; the pixels then go one by one in the banded order, reading their
// samples as the sweep has left them. The frame's rows must lie one after
// another.
#define WARP_BAND 4
template <int DX>
static int warp_quadrant_chunks(int cx, int cy, int y0, int y1, int dy, int x0, int x1) {
    const int CHUNK = 16;
    const int offsetX = 320 - cx;
    const int offsetY = 240 - cy;
    uint32_t* const frame = backSurface.data32;
    const __m128i weights = _mm_set1_epi32(320 << 16 | 1);
    const __m128i shift = _mm_set1_epi32(offsetY * 320 + offsetX);
    const __m128i half = _mm_set1_epi32(0x7F7F7F7F);
    const int columns = (x1 - x0) * DX;
    const int chunks = columns / CHUNK;
    int y = y0;
    for (; (y1 - y) * dy >= WARP_BAND; y += WARP_BAND * dy) {
        alignas(16) int32_t offset[WARP_BAND][CHUNK];
        alignas(16) uint32_t own[WARP_BAND][CHUNK];
        for (int chunk = 0; chunk < chunks; chunk++) {
            // Columns low .. low + CHUNK - 1, swept from the low end when DX is +1.
            const int low = DX > 0 ? x0 + chunk * CHUNK : x0 - chunk * CHUNK - (CHUNK - 1);
#pragma GCC unroll 8
            for (int k = 0; k < WARP_BAND; k++) {
                const int row = y + k * dy;
                const FieldEntry* entries =
                    &DisplacementField[(row + offsetY) * FIELD_WIDTH + offsetX + low];
                const uint32_t* pixels = frame + row * 320 + low;
#pragma GCC unroll 8
                for (int i = 0; i < CHUNK; i += 4) {
                    const __m128i e =
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries + i));
                    _mm_store_si128(reinterpret_cast<__m128i*>(&offset[k][i]),
                                    _mm_sub_epi32(_mm_madd_epi16(e, weights), shift));
                    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + i));
                    _mm_store_si128(reinterpret_cast<__m128i*>(&own[k][i]),
                                    _mm_and_si128(_mm_srli_epi32(p, 1), half));
                }
            }
#pragma GCC unroll 8
            for (int n = 0; n < CHUNK; n++) {
                const int i = DX > 0 ? n : CHUNK - 1 - n;
#pragma GCC unroll 8
                for (int k = 0; k < WARP_BAND; k++)
                    frame[(y + k * dy) * 320 + low + i] =
                        own[k][i] + ((frame[offset[k][i]] >> 1) & 0x7F7F7F7Fu);
            }
        }
        // The columns after the last whole run, band by band as above.
        const int rest = x0 + chunks * CHUNK * DX;
        for (int x = rest; x != x1; x += DX) {
#pragma GCC unroll 8
            for (int k = 0; k < WARP_BAND; k++) {
                const int row = y + k * dy;
                const FieldEntry entry =
                    DisplacementField[(row + offsetY) * FIELD_WIDTH + offsetX + x];
                uint32_t* pixel = frame + row * 320 + x;
                *pixel = warp_pixel(
                    *pixel, frame[(entry.sourceY - offsetY) * 320 + entry.sourceX - offsetX]);
            }
        }
    }
    return y;
}

int warp_quadrant_bands(int cx, int cy, int y0, int y1, int dy, int x0, int x1, int dx) {
    if (dx > 0)
        return warp_quadrant_chunks<+1>(cx, cy, y0, y1, dy, x0, x1);
    return warp_quadrant_chunks<-1>(cx, cy, y0, y1, dy, x0, x1);
}
