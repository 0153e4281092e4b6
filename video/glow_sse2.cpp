// glow_sse2.cpp: the glow filter in bands of four rows on SSE2, and the
// choice of bands for both vector paths (see glow.cpp for the filter).
#include <immintrin.h>

#include <cstddef>

#include "video/vectors.h"

// The vector paths. A pixel reads its left and upper neighbours filtered and
// its right and lower ones not yet filtered, so any order that filters each
// pixel after its left and upper neighbours and before its right and lower
// ones gives the same bytes as the plain order. They take a band of LANES
// rows at a time, row j of the band working LANES columns (one block) behind
// row j - 1: at step s row j filters block s - j. Each row's four other terms
// are added in vectors, a tile of LANES rows by LANES columns is turned so
// that each vector lane holds one row, and the left-neighbour chain then runs
// down the tile's columns for all rows at once. Rows at steps before their
// first block or after their last work their first block again and store
// nothing; a row's last, shorter block goes through glow_span.
static inline __m128i load(const uint32_t* q) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
}

static inline __m128i glow_rest_sse2(const uint32_t* p, int width) {
    const __m128i eighth = _mm_set1_epi32(int(EIGHTH_MASK));
    const __m128i half = _mm_set1_epi32(int(HALF_MASK));
    __m128i sum = _mm_srli_epi32(_mm_and_si128(load(p + 1), eighth), 3);
    sum = _mm_add_epi32(sum, _mm_srli_epi32(_mm_and_si128(load(p - width), eighth), 3));
    sum = _mm_add_epi32(sum, _mm_srli_epi32(_mm_and_si128(load(p + width), eighth), 3));
    return _mm_add_epi32(sum, _mm_srli_epi32(_mm_and_si128(load(p), half), 1));
}

static inline void transpose4(__m128i& a, __m128i& b, __m128i& c, __m128i& d) {
    const __m128i ab0 = _mm_unpacklo_epi32(a, b), ab1 = _mm_unpackhi_epi32(a, b);
    const __m128i cd0 = _mm_unpacklo_epi32(c, d), cd1 = _mm_unpackhi_epi32(c, d);
    a = _mm_unpacklo_epi64(ab0, cd0);
    b = _mm_unpackhi_epi64(ab0, cd0);
    c = _mm_unpacklo_epi64(ab1, cd1);
    d = _mm_unpackhi_epi64(ab1, cd1);
}

void glow_band_sse2(FRAMEBUFFER* surface, int y0, int count) {
    const int LANES = 4;
    const int width = surface->XRES;
    // Blocks of LANES columns from column 0 (which stays as it is) that end
    // before the last column; then the rest of the row, if any.
    const int whole = (width - 1) / LANES;
    const int steps = whole + ((width - 1) % LANES != 0) + LANES - 1;
    const __m128i eighth = _mm_set1_epi32(int(EIGHTH_MASK));
    __m128i left = _mm_setzero_si128(); // lane j: row j's last filtered pixel
    uint32_t* rows[LANES];
#pragma GCC unroll 8
    for (int j = 0; j < LANES; j++)
        rows[j] = reinterpret_cast<uint32_t*>(surface->rows[y0 + (j < count ? j : 0)]);
    for (int step = 0; step < steps; step++) {
        // Rows whose block is outside 0 .. whole-1 work block 0 and store
        // nothing; their lanes are reset when they start.
        uint32_t* p[LANES];
        __m128i t[LANES];
#pragma GCC unroll 8
        for (int j = 0; j < LANES; j++) {
            const int block = step - j;
            p[j] = rows[j] + (block >= 0 && block < whole ? block * LANES : 0);
            t[j] = glow_rest_sse2(p[j], width);
        }
        transpose4(t[0], t[1], t[2], t[3]); // t[k] lane j: row j, column k of its block
#pragma GCC unroll 8
        for (int k = 0; k < LANES; k++) {
            left = _mm_add_epi32(t[k], _mm_srli_epi32(_mm_and_si128(left, eighth), 3));
            if (k == 0 && step < LANES) {
                // Row `step` starts at its block 0, whose column 0 stays.
                alignas(sizeof(__m128i)) uint32_t first[LANES];
                _mm_store_si128(reinterpret_cast<__m128i*>(first), left);
                first[step] = rows[step][0];
                left = _mm_load_si128(reinterpret_cast<const __m128i*>(first));
            }
            t[k] = left;
        }
        transpose4(t[0], t[1], t[2], t[3]);
#pragma GCC unroll 8
        for (int j = 0; j < LANES; j++) {
            const int block = step - j;
            if (j >= count)
                continue;
            if (block >= 0 && block < whole)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(p[j]), t[j]);
            else if (block == whole)
                glow_span(surface, y0 + j, whole * LANES, width - 1);
        }
    }
}

int glow_bands(int first, int end, FRAMEBUFFER* surface, SimdPath path) {
    // The bands need rows that are contiguous in memory at one pitch, since
    // a lane reads the rows above and below through the row's own address.
    const int width = surface->XRES;
    const int lanes = path == SIMD_AVX2 ? 8 : path == SIMD_SSE2 ? 4 : 0;
    int y = first;
    if (lanes == 0 || width < 2 + lanes)
        return y;
    // The last band may have fewer rows than lanes; the lanes past its rows
    // work its first row again and store nothing.
    while (end - y >= 2) {
        const int count = end - y < lanes ? end - y : lanes;
        bool regular = true;
        for (int j = -1; j <= count && regular; j++)
            regular = surface->rows[y + j] == surface->rows[y] + ptrdiff_t(j) * width * 4;
        if (!regular)
            break;
        if (path == SIMD_AVX2)
            glow_band_avx2(surface, y, count);
        else
            glow_band_sse2(surface, y, count);
        y += count;
    }
    return y;
}
