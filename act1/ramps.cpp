// ramps.cpp: the black and white colour ramps, the fades through them and
// the saturating addition of a text band onto the frame.
#include "act1/ramps.h"

#include <cstddef>

#include "act1/vectors.h"
#include "video/simd.h"

uint8_t BlackRamp[256 * RAMP_LEVELS];
uint8_t WhiteRamp[256 * RAMP_LEVELS];

void ramps_build(void) {
    for (int v = 0; v < 256; v++) {
        for (int k = 0; k < RAMP_LEVELS; k++) {
            BlackRamp[v * RAMP_LEVELS + k] = uint8_t((k * v) >> 7);
            WhiteRamp[v * RAMP_LEVELS + LEVEL_MAX - k] = uint8_t(255 - ((k * (255 - v)) >> 7));
        }
    }
}

// Maps bytes 0..2 of the source's pixels first .. end-1 (counted in memory
// order) through ramp at level into the destination, in memory order; byte 3
// of the destination is not written.
static void ramp_apply_plain(const uint8_t* ramp, FRAMEBUFFER* source, int level,
                             FRAMEBUFFER* destination, int first, int end) {
    // The level's column of the ramp, gathered into 256 adjacent bytes.
    uint8_t column[256];
    for (int v = 0; v < 256; v++)
        column[v] = ramp[v * RAMP_LEVELS + level];
    const uint8_t* from = source->data8 + ptrdiff_t(first) * 4;
    uint8_t* to = destination->data8 + ptrdiff_t(first) * 4;
    for (int i = first; i < end; i++) {
        to[0] = column[from[0]];
        to[1] = column[from[1]];
        to[2] = column[from[2]];
        from += 4;
        to += 4;
    }
}

// Pixels first .. end-1 of the source through the ramp into the destination.
static void ramp_apply(bool white, FRAMEBUFFER* source, int level, FRAMEBUFFER* destination,
                       int first, int end) {
    const uint8_t* ramp = white ? WhiteRamp : BlackRamp;
    int done = first;
    if constexpr (SIMD_BUILT) {
        // In place or onto a surface of its own; a partly overlapping pair is
        // left to the plain path, which goes through it in memory order.
        const int pixels = source->XRES * source->YRES;
        const uint8_t* from = source->data8;
        const uint8_t* to = destination->data8;
        const bool apart =
            from == to || from + ptrdiff_t(pixels) * 4 <= to || to + ptrdiff_t(pixels) * 4 <= from;
        if (apart && end > first) {
            if (simd_path() == SIMD_AVX2)
                done = ramp_apply_avx2(white, source, level, destination, first, end);
            else if (simd_path() == SIMD_SSE2)
                done = ramp_apply_sse2(white, source, level, destination, first, end);
        }
    }
    if (done < end)
        ramp_apply_plain(ramp, source, level, destination, done, end);
}

void ramp_black_apply(FRAMEBUFFER* source, int level, FRAMEBUFFER* destination) {
    ramp_apply(false, source, level, destination, 0, source->XRES * source->YRES);
}

void ramp_white_apply(FRAMEBUFFER* source, int level, FRAMEBUFFER* destination) {
    ramp_apply(true, source, level, destination, 0, source->XRES * source->YRES);
}

void ramp_black_apply_rows(int first, int end, FRAMEBUFFER* surface, int level) {
    ramp_apply(false, surface, level, surface, first * surface->XRES, end * surface->XRES);
}

void ramp_white_apply_rows(int first, int end, FRAMEBUFFER* surface, int level) {
    ramp_apply(true, surface, level, surface, first * surface->XRES, end * surface->XRES);
}

void layer_add_rows(int first, int end, FRAMEBUFFER* destination, FRAMEBUFFER* layer) {
    int bytes = destination->XRES * 4;
    const SimdPath path = simd_path();
    for (int y = first; y < end; y++) {
        uint8_t* to = destination->rows[y];
        const uint8_t* from = layer->rows[y];
        int i = 0;
        if constexpr (SIMD_BUILT)
            if (path != SIMD_PLAIN)
                i = layer_add_row_sse2(to, from, bytes);
        for (; i < bytes; i++) {
            int sum = to[i] + from[i];
            to[i] = uint8_t(sum > 255 ? 255 : sum);
        }
    }
}
