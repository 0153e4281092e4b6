// glow_avx2.cpp: the glow filter in bands of eight rows on AVX2, as
// glow_sse2.cpp describes; the last, shorter block of a row goes in masked
// lanes.
#include <immintrin.h>

#include <cstddef>

#include "video/vectors.h"

static inline __m256i load8(const uint32_t* q) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
}

static inline __m256i glow_rest_avx2(const uint32_t* p, int width) {
    const __m256i eighth = _mm256_set1_epi32(int(EIGHTH_MASK));
    const __m256i half = _mm256_set1_epi32(int(HALF_MASK));
    __m256i sum = _mm256_srli_epi32(_mm256_and_si256(load8(p + 1), eighth), 3);
    sum = _mm256_add_epi32(sum, _mm256_srli_epi32(_mm256_and_si256(load8(p - width), eighth), 3));
    sum = _mm256_add_epi32(sum, _mm256_srli_epi32(_mm256_and_si256(load8(p + width), eighth), 3));
    return _mm256_add_epi32(sum, _mm256_srli_epi32(_mm256_and_si256(load8(p), half), 1));
}

static inline __m256i load8_part(const uint32_t* q, __m256i mask) {
    return _mm256_maskload_epi32(reinterpret_cast<const int*>(q), mask);
}

// The same for the mask's lanes only, reading nothing past them; the other
// lanes are 0.
static inline __m256i glow_rest_avx2_part(const uint32_t* p, int width, __m256i mask) {
    const __m256i eighth = _mm256_set1_epi32(int(EIGHTH_MASK));
    const __m256i half = _mm256_set1_epi32(int(HALF_MASK));
    __m256i sum = _mm256_srli_epi32(_mm256_and_si256(load8_part(p + 1, mask), eighth), 3);
    sum = _mm256_add_epi32(
        sum, _mm256_srli_epi32(_mm256_and_si256(load8_part(p - width, mask), eighth), 3));
    sum = _mm256_add_epi32(
        sum, _mm256_srli_epi32(_mm256_and_si256(load8_part(p + width, mask), eighth), 3));
    return _mm256_add_epi32(sum, _mm256_srli_epi32(_mm256_and_si256(load8_part(p, mask), half), 1));
}

static inline void transpose8(__m256i* r) {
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

void glow_band_avx2(FRAMEBUFFER* surface, int y0, int count) {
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
