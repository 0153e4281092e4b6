// field.cpp: the displacement magnify field and its in-place warp of the
// backSurface.
#include "act1/field.h"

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

// The same quadrant in bands of WARP_BAND rows: within a band column by
// column outward, and within a column row by row outward; the rows left over
// go as above. A pixel's sample never lies farther from the centre than the
// pixel in either axis (field_build makes it so), so it is either outside
// the quadrant (whose sweep order stays) or a pixel both orders reach
// before this one, or the pixel itself: the bytes are the same. Keeping
// WARP_BAND rows on the go gives the processor independent work where a
// row's samples lie a pixel or two behind in the same row.
#define WARP_BAND 4
static void warp_quadrant_bands(int cx, int cy, int y0, int y1, int dy, int x0, int x1, int dx) {
    int offsetX = 320 - cx;
    int offsetY = 240 - cy;
    uint8_t* const* rows = backSurface.rows;
    int y = y0;
    for (; (y1 - y) * dy >= WARP_BAND; y += WARP_BAND * dy) {
        uint32_t* row[WARP_BAND];
        const FieldEntry* entries[WARP_BAND];
        for (int k = 0; k < WARP_BAND; k++) {
            row[k] = reinterpret_cast<uint32_t*>(rows[y + k * dy]);
            entries[k] = &DisplacementField[(y + k * dy + offsetY) * FIELD_WIDTH + offsetX];
        }
        for (int x = x0; x != x1; x += dx) {
#pragma GCC unroll 8
            for (int k = 0; k < WARP_BAND; k++) {
                const FieldEntry entry = entries[k][x];
                const uint32_t* sourceRow =
                    reinterpret_cast<const uint32_t*>(rows[entry.sourceY - offsetY]);
                row[k][x] = warp_pixel(row[k][x], sourceRow[entry.sourceX - offsetX]);
            }
        }
    }
    warp_quadrant(cx, cy, y, y1, dy, x0, x1, dx);
}

void field_warp(int centreX, int centreY) {
    // The plain path sweeps each quadrant a row at a time.
    void (*sweep)(int, int, int, int, int, int, int, int) =
        simd_path() == SIMD_PLAIN ? warp_quadrant : warp_quadrant_bands;
    sweep(centreX, centreY, centreY - 1, -1, -1, centreX - 1, -1, -1); // upper left
    sweep(centreX, centreY, centreY - 1, -1, -1, centreX, 320, +1);    // upper right
    sweep(centreX, centreY, centreY, 240, +1, centreX - 1, -1, -1);    // lower left
    sweep(centreX, centreY, centreY, 240, +1, centreX, 320, +1);       // lower right
}
