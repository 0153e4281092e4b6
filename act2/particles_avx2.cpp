// particles_avx2.cpp: the sprite blits of particles.cpp on AVX2, eight
// pixels at a time.
#include <immintrin.h>

#include "act2/fixed.h"
#include "act2/kept_row_sse2.h"
#include "act2/vectors.h"

// AVX2: eight pixels of a row at a time, their texels picked one by one
// and added as add_saturated4 adds them. Gives the column reached.
int blit_row_avx2(const uint32_t* src, uint32_t* dst, int x, int end_x, int64_t u, int64_t step) {
    const __m256i colour = _mm256_set1_epi32(0x00FFFFFF);
    for (; x + 8 <= end_x; x += 8, u += 8 * step) {
        const __m256i picked = _mm256_setr_epi32(
            int(src[u >> FRACBITS]), int(src[(u + step) >> FRACBITS]),
            int(src[(u + 2 * step) >> FRACBITS]), int(src[(u + 3 * step) >> FRACBITS]),
            int(src[(u + 4 * step) >> FRACBITS]), int(src[(u + 5 * step) >> FRACBITS]),
            int(src[(u + 6 * step) >> FRACBITS]), int(src[(u + 7 * step) >> FRACBITS]));
        __m256i* target = reinterpret_cast<__m256i*>(dst + x);
        const __m256i old = _mm256_loadu_si256(target);
        _mm256_storeu_si256(target, _mm256_adds_epu8(_mm256_and_si256(old, colour),
                                                     _mm256_and_si256(picked, colour)));
    }
    return x;
}

// AVX2: eight kept texels added onto eight pixels at a time, the rest of
// each row as on SSE2.
void blit_kept_avx2(const uint32_t* texels, int columns, FRAMEBUFFER* destination, int first_y,
                    int end_y, int first_x, int count) {
    const __m256i colour = _mm256_set1_epi32(0x00FFFFFF);
    for (int y = first_y; y < end_y; y++, texels += columns) {
        uint32_t* dst = reinterpret_cast<uint32_t*>(destination->rows[y]) + first_x;
        int i = 0;
        for (; i + 8 <= count; i += 8) {
            __m256i* target = reinterpret_cast<__m256i*>(dst + i);
            const __m256i picked = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(texels + i));
            _mm256_storeu_si256(
                target,
                _mm256_adds_epu8(_mm256_and_si256(_mm256_loadu_si256(target), colour), picked));
        }
        kept_row_sse2(texels, dst, i, count);
    }
}
