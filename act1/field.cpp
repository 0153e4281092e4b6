// field.cpp: the displacement magnify field and its in-place warp of the
// backSurface.
#include "act1/field.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "platform/numbers.h"
#include "platform/random15.h"
#include "video/simd.h"
#include "video/surface.h"

FieldEntry DisplacementField[FIELD_WIDTH * FIELD_HEIGHT];

void field_build(int centreX, int centreY) {
    // Each entry's scale is one of ten, k x 0.01 + 0.9 for its draw k, so the
    // coordinates come from tables of every column and row at each scale,
    // worked out by the same expressions.
    static uint16_t columnAt[10][FIELD_WIDTH];
    static uint16_t rowAt[10][FIELD_HEIGHT];
    for (int k = 0; k < 10; k++) {
        double s = k * 0.01 + 0.9;
        for (int j = 0; j < FIELD_WIDTH; j++)
            columnAt[k][j] = uint16_t(trunc_to_int(centreX + s * (j - centreX)));
        for (int i = 0; i < FIELD_HEIGHT; i++)
            rowAt[k][i] = uint16_t(trunc_to_int(centreY + s * (i - centreY)));
    }
    // The shared generator's state is worked in a local and stored back.
    uint32_t state = random15State;
    for (int i = 0; i < FIELD_HEIGHT; i++) {
        FieldEntry* entry = &DisplacementField[i * FIELD_WIDTH];
        for (int j = 0; j < FIELD_WIDTH; j++) {
            int k = random15_step(&state) % 10;
            entry[j].sourceX = columnAt[k][j];
            entry[j].sourceY = rowAt[k][i];
        }
    }
    random15State = state;
}

// The average of a pixel and its sample, all four bytes, the top byte (set by
// the star) as well.
static inline uint32_t warp_pixel(uint32_t own, uint32_t source) {
    return ((own >> 1) & 0x7F7F7F7Fu) + ((source >> 1) & 0x7F7F7F7Fu);
}

// Sweeps rows y0, y0 + dy, ... up to (not including) y1 and, within each,
// columns x0, x0 + dx, ... up to x1, averaging each pixel with its sample.
static void warp_quadrant(int cx, int cy, int y0, int y1, int dy, int x0, int x1, int dx) {
    // Field coordinates of frame pixel (x, y) are (x + offsetX, y + offsetY);
    // a sample at field (sx, sy) is frame pixel (sx - offsetX, sy - offsetY).
    int offsetX = 320 - cx;
    int offsetY = 240 - cy;
    for (int y = y0; y != y1; y += dy) {
        uint32_t* row = reinterpret_cast<uint32_t*>(backSurface.rows[y]);
        const FieldEntry* entries = &DisplacementField[(y + offsetY) * FIELD_WIDTH + offsetX];
        for (int x = x0; x != x1; x += dx) {
            const FieldEntry entry = entries[x];
            const uint32_t* sourceRow =
                reinterpret_cast<const uint32_t*>(backSurface.rows[entry.sourceY - offsetY]);
            row[x] = warp_pixel(row[x], sourceRow[entry.sourceX - offsetX]);
        }
    }
}

#if defined(__SSE2__)
// The vector paths sweep a quadrant in bands of WARP_BAND rows: within a band
// column by column outward, and within a column row by row outward; the rows
// left over go as above. A pixel's sample never lies farther from the centre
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
static void warp_quadrant_chunks(int cx, int cy, int y0, int y1, int dy, int x0, int x1) {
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
    warp_quadrant(cx, cy, y, y1, dy, x0, x1, DX);
}

static void warp_quadrant_vectors(int cx, int cy, int y0, int y1, int dy, int x0, int x1, int dx) {
    if (dx > 0)
        warp_quadrant_chunks<+1>(cx, cy, y0, y1, dy, x0, x1);
    else
        warp_quadrant_chunks<-1>(cx, cy, y0, y1, dy, x0, x1);
}
#endif

void field_warp(int centreX, int centreY) {
    // The plain path sweeps each quadrant a row at a time.
    void (*sweep)(int, int, int, int, int, int, int, int) = warp_quadrant;
#if defined(__SSE2__)
    bool contiguous = backSurface.XRES == 320 && backSurface.YRES == 240;
    for (int y = 0; y < 240 && contiguous; y++)
        contiguous = backSurface.rows[y] == backSurface.data8 + y * 320 * 4;
    if (simd_path() != SIMD_PLAIN && contiguous)
        sweep = warp_quadrant_vectors;
#endif
    sweep(centreX, centreY, centreY - 1, -1, -1, centreX - 1, -1, -1); // upper left
    sweep(centreX, centreY, centreY - 1, -1, -1, centreX, 320, +1);    // upper right
    sweep(centreX, centreY, centreY, 240, +1, centreX - 1, -1, -1);    // lower left
    sweep(centreX, centreY, centreY, 240, +1, centreX, 320, +1);       // lower right
}
