// field.cpp: the displacement magnify field and its in-place warp of the
// backSurface.
#include "act1/field.h"

#include "act1/vectors.h"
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

// Sweeps rows y0, y0 + dy, ... up to (not including) y1 and, within each,
// columns x0, x0 + dx, ... up to x1, averaging each pixel with its sample
// (warp_pixel). With `bands`, the vector path sweeps the rows it can first.
static void warp_quadrant(int cx, int cy, int y0, int y1, int dy, int x0, int x1, int dx,
                          bool bands) {
    // Field coordinates of frame pixel (x, y) are (x + offsetX, y + offsetY);
    // a sample at field (sx, sy) is frame pixel (sx - offsetX, sy - offsetY).
    int offsetX = 320 - cx;
    int offsetY = 240 - cy;
    int y = y0;
    if constexpr (SIMD_BUILT)
        if (bands)
            y = warp_quadrant_bands(cx, cy, y0, y1, dy, x0, x1, dx);
    for (; y != y1; y += dy) {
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

void field_warp(int centreX, int centreY) {
    // The plain path sweeps each quadrant a row at a time; the vector path
    // needs the frame's rows one after another.
    bool bands = simd_path() != SIMD_PLAIN && backSurface.XRES == 320 && backSurface.YRES == 240;
    for (int y = 0; y < 240 && bands; y++)
        bands = backSurface.rows[y] == backSurface.data8 + y * 320 * 4;
    warp_quadrant(centreX, centreY, centreY - 1, -1, -1, centreX - 1, -1, -1, bands); // upper left
    warp_quadrant(centreX, centreY, centreY - 1, -1, -1, centreX, 320, +1, bands);    // upper right
    warp_quadrant(centreX, centreY, centreY, 240, +1, centreX - 1, -1, -1, bands);    // lower left
    warp_quadrant(centreX, centreY, centreY, 240, +1, centreX, 320, +1, bands);       // lower right
}
