// logo.cpp: the logo mask and the logo, noise and star painters.
#include "act1/logo.h"

#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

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

#if defined(__SSE2__)
// Four pixels of a row under four mask bytes: the colour where the mask is
// not 0.
static inline void logo_paint4_sse2(uint32_t* pixel, const uint8_t* mask, __m128i colour) {
    int bytes;
    std::memcpy(&bytes, mask, 4);
    const __m128i m = _mm_unpacklo_epi16(
        _mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), _mm_setzero_si128()), _mm_setzero_si128());
    const __m128i outside = _mm_cmpeq_epi32(m, _mm_setzero_si128());
    __m128i* target = reinterpret_cast<__m128i*>(pixel);
    const __m128i old = _mm_loadu_si128(target);
    _mm_storeu_si128(target,
                     _mm_or_si128(_mm_and_si128(outside, old), _mm_andnot_si128(outside, colour)));
}
#endif

void logo_paint(uint32_t colour) {
#if defined(__SSE2__)
    const bool vectors = simd_path() != SIMD_PLAIN;
    const __m128i fill = _mm_set1_epi32(int(colour));
#endif
    for (int y = 0; y < LOGO_HEIGHT; y++) {
        const uint8_t* mask = &LogoMask[y * LOGO_WIDTH];
        uint32_t* row = back_pixel(0, y);
        int x = 0;
#if defined(__SSE2__)
        if (vectors)
            for (; x + 4 <= LOGO_WIDTH; x += 4)
                logo_paint4_sse2(row + x, mask + x, fill);
#endif
        for (; x < LOGO_WIDTH; x++) {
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

#if defined(__SSE2__)
// The AVX2 path. The generator is state x A + C modulo 2^32, so the state n
// draws on is state x A^n + C x (A^(n-1) + ... + A + 1): eight lanes get the
// next eight states at once, exactly the serial sequence. Of each eight
// pixels those outside the logo take these draws in order (a table spreads
// draw k to the k-th such pixel), and the state moves on by as many draws.
struct Jump {
    uint32_t multiplier[9], increment[9]; // for 0 .. 8 draws
    uint8_t spread[256][8];               // [pixels drawing][pixel]: its draw's number
};

static Jump jump_table(void) {
    Jump jump{};
    uint32_t a = 1, c = 0;
    for (int n = 0; n <= 8; n++) {
        jump.multiplier[n] = a;
        jump.increment[n] = c;
        a *= 1103515245u;
        c = c * 1103515245u + 12345u;
    }
    for (int bits = 0; bits < 256; bits++) {
        int k = 0;
        for (int pixel = 0; pixel < 8; pixel++) {
            jump.spread[bits][pixel] = uint8_t(k);
            if (bits & (1 << pixel))
                k++;
        }
    }
    return jump;
}

static const Jump SpeckleJump = jump_table();

// With `logo`, the pixels under the logo get logoColour in the same pass, as
// logo_paint would give them first: the two touch disjoint pixels.
__attribute__((target("avx2"))) static void speckle_fill_avx2(uint32_t colour, int percentage,
                                                              bool logo, uint32_t logoColour) {
    uint32_t state = random15State;
    const __m256i multiplier =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(SpeckleJump.multiplier + 1));
    const __m256i increment =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(SpeckleJump.increment + 1));
    const __m256i low15 = _mm256_set1_epi32(0x7FFF);
    const __m256i hundred = _mm256_set1_epi32(100);
    const __m256i reciprocal = _mm256_set1_epi32(5243); // v / 100 = (v x 5243) >> 19 for v < 32768
    const __m256i chance = _mm256_set1_epi32(percentage);
    const __m256i fill = _mm256_set1_epi32(int(colour));
    const __m256i logoFill = _mm256_set1_epi32(int(logoColour));
    for (int y = 0; y < LOGO_HEIGHT; y++) {
        const uint8_t* mask = &LogoMask[y * LOGO_WIDTH];
        uint32_t* row = back_pixel(0, y);
        int x = 0;
        for (; x + 8 <= LOGO_WIDTH; x += 8) {
            const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(mask + x));
            const int drawing =
                _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())) & 0xFF;
            __m256i* target = reinterpret_cast<__m256i*>(row + x);
            const __m256i outside =
                _mm256_cvtepi8_epi32(_mm_cmpeq_epi8(bytes, _mm_setzero_si128()));
            const __m256i old =
                logo ? _mm256_blendv_epi8(logoFill, _mm256_loadu_si256(target), outside)
                     : _mm256_loadu_si256(target);
            if (drawing == 0) {
                if (logo)
                    _mm256_storeu_si256(target, old);
                continue;
            }
            const int draws = __builtin_popcount(unsigned(drawing));
            const __m256i states = _mm256_add_epi32(
                _mm256_mullo_epi32(_mm256_set1_epi32(int(state)), multiplier), increment);
            const __m256i order = _mm256_cvtepu8_epi32(
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(SpeckleJump.spread[drawing])));
            const __m256i value = _mm256_and_si256(
                _mm256_srli_epi32(_mm256_permutevar8x32_epi32(states, order), 16), low15);
            // The value fits the low 16 bits of its lane (the high ones are 0),
            // so 16-bit multiplies give the quotient and the remainder.
            const __m256i quotient = _mm256_srli_epi16(_mm256_mulhi_epu16(value, reciprocal), 3);
            const __m256i remainder =
                _mm256_sub_epi32(value, _mm256_mullo_epi16(quotient, hundred));
            const __m256i hit = _mm256_and_si256(outside, _mm256_cmpgt_epi32(chance, remainder));
            _mm256_storeu_si256(target, _mm256_blendv_epi8(old, fill, hit));
            state = state * SpeckleJump.multiplier[draws] + SpeckleJump.increment[draws];
        }
        for (; x < LOGO_WIDTH; x++) {
            if (mask[x] == 0)
                speckle_pixel(&row[x], &state, colour, percentage);
            else if (logo)
                row[x] = logoColour;
        }
    }
    random15State = state;
}
#endif

void speckle_fill(uint32_t colour, int percentage) {
#if defined(__SSE2__)
    if (simd_path() == SIMD_AVX2) {
        speckle_fill_avx2(colour, percentage, false, 0);
        return;
    }
#endif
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
#if defined(__SSE2__)
    if (simd_path() == SIMD_AVX2) {
        speckle_fill_avx2(colour, percentage, true, logoColour);
        return;
    }
#endif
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
