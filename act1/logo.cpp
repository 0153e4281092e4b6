// logo.cpp: the logo mask and the logo, noise and star painters.
#include "act1/logo.h"

#include <cstdio>
#include <cstring>

#include "act1/vectors.h"
#include "platform/pc.h"
#include "platform/random15.h"
#include "video/simd.h"
#include "video/surface.h"

uint8_t LogoMask[LOGO_WIDTH * LOGO_HEIGHT];

void logo_load(void) {
    memset(LogoMask, 0, sizeof LogoMask);
    FILE* file = pc_fopen("kv9lo3.raw", "rb");
    if (file == nullptr)
        return;
    size_t got = fread(LogoMask, 1, sizeof LogoMask, file); // at most the mask; the rest stays 0
    (void)got;
    fclose(file);
}

// The backSurface pixel at (x, y).
static inline uint32_t* back_pixel(int x, int y) {
    return reinterpret_cast<uint32_t*>(backSurface.rows[y]) + x;
}

void logo_paint(uint32_t colour) {
    if constexpr (SIMD_BUILT)
        if (simd_path() != SIMD_PLAIN) {
            logo_paint_sse2(colour);
            return;
        }
    for (int y = 0; y < LOGO_HEIGHT; y++) {
        const uint8_t* mask = &LogoMask[y * LOGO_WIDTH];
        uint32_t* row = back_pixel(0, y);
        for (int x = 0; x < LOGO_WIDTH; x++) {
            if (mask[x] != 0)
                row[x] = colour;
        }
    }
}

// One pixel outside the logo: the colour with the chance in per cent, one
// draw from the generator.
static inline void speckle_pixel(uint32_t* pixel, uint32_t* state, uint32_t colour,
                                 int percentage) {
    // Branch-free: the chance is a coin the predictor cannot learn.
    uint32_t hit = 0u - uint32_t(random15_step(state) % 100 < percentage);
    *pixel = (colour & hit) | (*pixel & ~hit);
}

void speckle_fill(uint32_t colour, int percentage) {
    if constexpr (SIMD_BUILT)
        if (simd_path() == SIMD_AVX2) {
            speckle_fill_avx2(colour, percentage, false, 0);
            return;
        }
    // The shared generator's state is worked in a local (the pixel stores
    // could otherwise alias it) and stored back at the end: the same draws.
    uint32_t state = random15State;
    for (int y = 0; y < LOGO_HEIGHT; y++) {
        const uint8_t* mask = &LogoMask[y * LOGO_WIDTH];
        uint32_t* row = back_pixel(0, y);
        for (int x = 0; x < LOGO_WIDTH; x++) {
            if (mask[x] == 0)
                speckle_pixel(&row[x], &state, colour, percentage);
        }
    }
    random15State = state;
}

void logo_speckle_fill(uint32_t logoColour, uint32_t colour, int percentage) {
    if constexpr (SIMD_BUILT)
        if (simd_path() == SIMD_AVX2) {
            speckle_fill_avx2(colour, percentage, true, logoColour);
            return;
        }
    logo_paint(logoColour);
    speckle_fill(colour, percentage);
}

void marker_block(int x, int y, uint32_t colour) {
    for (int row = y - 7; row <= y + 4; row++) {
        for (int column = x - 7; column <= x + 4; column++)
            *back_pixel(column, row) = colour;
    }
}

void star_marker(int x, int y, uint32_t colour) {
    marker_block(x, y, colour);
    for (int i = 0; i <= 15; i++) {
        *back_pixel(x + i, y + i) = colour;
        *back_pixel(x - i, y + i) = colour;
        *back_pixel(x - i, y - i) = colour;
        *back_pixel(x + i, y - i) = colour;
        *back_pixel(x, y - i) = colour;
        *back_pixel(x, y + i) = colour;
        *back_pixel(x + i, y) = colour;
        *back_pixel(x - i, y) = colour;
    }
}
