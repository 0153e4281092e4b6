// glow.cpp: the in-place softening filter of 32-bit surfaces: half of each
// pixel plus an eighth of each of its four neighbours, all three channels at
// once inside one word.
#include "video/glow.h"
#include <cstddef>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "video/simd.h"

#define EIGHTH_MASK 0xF8F8F8F8u // each byte's top five bits, an eighth after >> 3
#define HALF_MASK 0xFCFCFCFCu   // each byte's top six bits, a half after >> 1

// The four terms of a pixel that do not depend on its left neighbour. The
// masks keep the four bytes apart, and no byte's sum can carry into the next
// (at most 4 x 31 + 126), so the terms may be added in any order, a word or a
// vector lane at a time.
static inline uint32_t glow_rest(const uint32_t* p, int width) {
    return ((p[1] & EIGHTH_MASK) >> 3) + ((p[-width] & EIGHTH_MASK) >> 3) +
           ((p[width] & EIGHTH_MASK) >> 3) + ((p[0] & HALF_MASK) >> 1);
}

// Filters columns x0 .. x1-1 of row y in place, left to right.
static void glow_span(FRAMEBUFFER* surface, int y, int x0, int x1) {
    const int width = surface->XRES;
    uint32_t* p = reinterpret_cast<uint32_t*>(surface->rows[y]) + x0;
    for (int x = x0; x < x1; x++, p++)
        *p = ((p[-1] & EIGHTH_MASK) >> 3) + glow_rest(p, width);
}

// Filters columns 1 .. XRES-2 of rows first .. end-1 in place, top to bottom
// and left to right; the pixels above and to the left are already filtered.
// The masks keep the four bytes apart, so the top byte is filtered too.
static void glow_rows_plain(int first, int end, FRAMEBUFFER* surface) {
    for (int y = first; y < end; y++)
        glow_span(surface, y, 1, surface->XRES - 1);
}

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
#if defined(__SSE2__)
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

static void glow_band_sse2(FRAMEBUFFER* surface, int y0, int count) {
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

__attribute__((target("avx2"))) static inline __m256i load8(const uint32_t* q) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
}

__attribute__((target("avx2"))) static inline __m256i glow_rest_avx2(const uint32_t* p, int width) {
    const __m256i eighth = _mm256_set1_epi32(int(EIGHTH_MASK));
    const __m256i half = _mm256_set1_epi32(int(HALF_MASK));
    __m256i sum = _mm256_srli_epi32(_mm256_and_si256(load8(p + 1), eighth), 3);
    sum = _mm256_add_epi32(sum, _mm256_srli_epi32(_mm256_and_si256(load8(p - width), eighth), 3));
    sum = _mm256_add_epi32(sum, _mm256_srli_epi32(_mm256_and_si256(load8(p + width), eighth), 3));
    return _mm256_add_epi32(sum, _mm256_srli_epi32(_mm256_and_si256(load8(p), half), 1));
}

__attribute__((target("avx2"))) static inline __m256i load8_part(const uint32_t* q, __m256i mask) {
    return _mm256_maskload_epi32(reinterpret_cast<const int*>(q), mask);
}

// The same for the mask's lanes only, reading nothing past them; the other
// lanes are 0.
__attribute__((target("avx2"))) static inline __m256i glow_rest_avx2_part(const uint32_t* p,
                                                                          int width, __m256i mask) {
    const __m256i eighth = _mm256_set1_epi32(int(EIGHTH_MASK));
    const __m256i half = _mm256_set1_epi32(int(HALF_MASK));
    __m256i sum = _mm256_srli_epi32(_mm256_and_si256(load8_part(p + 1, mask), eighth), 3);
    sum = _mm256_add_epi32(
        sum, _mm256_srli_epi32(_mm256_and_si256(load8_part(p - width, mask), eighth), 3));
    sum = _mm256_add_epi32(
        sum, _mm256_srli_epi32(_mm256_and_si256(load8_part(p + width, mask), eighth), 3));
    return _mm256_add_epi32(sum, _mm256_srli_epi32(_mm256_and_si256(load8_part(p, mask), half), 1));
}

__attribute__((target("avx2"))) static inline void transpose8(__m256i* r) {
    __m256i a[8], b[8];
#pragma GCC unroll 8
    for (int i = 0; i < 8; i += 2) {
        a[i] = _mm256_unpacklo_epi32(r[i], r[i + 1]);
        a[i + 1] = _mm256_unpackhi_epi32(r[i], r[i + 1]);
    }
#pragma GCC unroll 8
    for (int i = 0; i < 8; i += 4) {
        b[i] = _mm256_unpacklo_epi64(a[i], a[i + 2]);
        b[i + 1] = _mm256_unpackhi_epi64(a[i], a[i + 2]);
        b[i + 2] = _mm256_unpacklo_epi64(a[i + 1], a[i + 3]);
        b[i + 3] = _mm256_unpackhi_epi64(a[i + 1], a[i + 3]);
    }
#pragma GCC unroll 8
    for (int i = 0; i < 4; i++) {
        r[i] = _mm256_permute2x128_si256(b[i], b[i + 4], 0x20);
        r[i + 4] = _mm256_permute2x128_si256(b[i], b[i + 4], 0x31);
    }
}

__attribute__((target("avx2"))) static void glow_band_avx2(FRAMEBUFFER* surface, int y0,
                                                           int count) {
    const int LANES = 8;
    const int width = surface->XRES;
    // Blocks of LANES columns from column 0 (which stays as it is) that end
    // before the last column; then the rest of the row, if any, as a block
    // whose lanes past the row's last column but one are neither read nor
    // written.
    const int whole = (width - 1) / LANES;
    const int rest = (width - 1) % LANES;
    const int blocks = whole + (rest != 0);
    const int steps = blocks + LANES - 1;
    const __m256i part =
        _mm256_cmpgt_epi32(_mm256_set1_epi32(rest), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256i eighth = _mm256_set1_epi32(int(EIGHTH_MASK));
    __m256i left = _mm256_setzero_si256(); // lane j: row j's last filtered pixel
    uint32_t* rows[LANES];
#pragma GCC unroll 8
    for (int j = 0; j < LANES; j++)
        rows[j] = reinterpret_cast<uint32_t*>(surface->rows[y0 + (j < count ? j : 0)]);
    for (int step = 0; step < steps; step++) {
        // Rows whose block is outside 0 .. whole-1 work block 0 and store
        // nothing; their lanes are reset when they start.
        uint32_t* p[LANES];
        __m256i t[LANES];
#pragma GCC unroll 8
        for (int j = 0; j < LANES; j++) {
            const int block = step - j;
            p[j] = rows[j] + (block >= 0 && block < blocks ? block * LANES : 0);
            t[j] = block == whole && rest != 0 ? glow_rest_avx2_part(p[j], width, part)
                                               : glow_rest_avx2(p[j], width);
        }
        transpose8(t); // t[k] lane j: row j, column k of its block
#pragma GCC unroll 8
        for (int k = 0; k < LANES; k++) {
            left = _mm256_add_epi32(t[k], _mm256_srli_epi32(_mm256_and_si256(left, eighth), 3));
            if (k == 0 && step < LANES) {
                // Row `step` starts at its block 0, whose column 0 stays.
                alignas(sizeof(__m256i)) uint32_t first[LANES];
                _mm256_store_si256(reinterpret_cast<__m256i*>(first), left);
                first[step] = rows[step][0];
                left = _mm256_load_si256(reinterpret_cast<const __m256i*>(first));
            }
            t[k] = left;
        }
        transpose8(t);
#pragma GCC unroll 8
        for (int j = 0; j < LANES; j++) {
            const int block = step - j;
            if (j >= count)
                continue;
            if (block >= 0 && block < whole)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(p[j]), t[j]);
            else if (block == whole && rest != 0)
                _mm256_maskstore_epi32(reinterpret_cast<int*>(p[j]), part, t[j]);
        }
    }
}
#endif

static void glow_rows(int first, int end, FRAMEBUFFER* surface) {
    const int width = surface->XRES;
    if (width < 3)
        return;
    int y = first;
#if defined(__SSE2__)
    // The bands need rows that are contiguous in memory at one pitch, since
    // a lane reads the rows above and below through the row's own address.
    const SimdPath path = simd_path();
    const int lanes = path == SIMD_AVX2 ? 8 : path == SIMD_SSE2 ? 4 : 0;
    if (lanes != 0 && width >= 2 + lanes) {
        // The last band may have fewer rows than lanes; the lanes past its
        // rows work its first row again and store nothing.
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
    }
#endif
    glow_rows_plain(y, end, surface);
}

void glow_filter_twice(FRAMEBUFFER* surface, GlowRowsDone done, void* context) {
    const int height = surface->YRES;
    if (simd_path() == SIMD_PLAIN || surface->XRES < 3 || height < 3) {
        glow_filter(surface);
        glow_filter(surface);
        done(0, height, context);
        return;
    }
    // The passes go in bands of BAND rows, the second a band behind the
    // first, while the rows are still in the cache. The second pass's row y
    // reads row y + 1 as the first pass left it and row y - 1 as it left it
    // itself; the first pass's row y + 1 reads row y before the second pass
    // rewrites it. So the first pass does two bands ahead, the second
    // follows one band behind it, and each row but the last the second pass
    // has done is final.
    const int BAND = 8;
    const int end = height - 1;
    int first = 1;  // the first pass's next row
    int second = 1; // the second's
    int final = 0;  // the rows above it have been handed to `done`
    while (second < end) {
        const int lead = second + 2 * BAND < end ? second + 2 * BAND : end;
        while (first < lead) {
            const int next = first + BAND < end ? first + BAND : end;
            glow_rows(first, next, surface);
            first = next;
        }
        const int upTo = first < end ? first - BAND : end;
        glow_rows(second, upTo, surface);
        second = upTo;
        const int finalUpTo = second < end ? second - 1 : height;
        done(final, finalUpTo, context);
        final = finalUpTo;
    }
}

void glow_filter(FRAMEBUFFER* surface) {
    glow_rows(1, surface->YRES - 1, surface);
}

void glow_filter_rows(int first, int end, FRAMEBUFFER* surface) {
    glow_rows(first, end, surface);
}
