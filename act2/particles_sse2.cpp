// particles_sse2.cpp: the kept sprite's blit of particles.cpp on SSE2, and
// the choice between it and AVX2's.
#include <immintrin.h>

#include "act2/vectors.h"

// SSE2: the kept texels added onto the pixels four, two and one at a time,
// from pixel `done` on.
void kept_row_sse2(const uint32_t* texels, uint32_t* dst, int done, int count) {
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
    int i = done;
    for (; i + 4 <= count; i += 4) {
        __m128i* target = reinterpret_cast<__m128i*>(dst + i);
        const __m128i picked = _mm_loadu_si128(reinterpret_cast<const __m128i*>(texels + i));
        _mm_storeu_si128(target,
                         _mm_adds_epu8(_mm_and_si128(_mm_loadu_si128(target), colour), picked));
    }
    if (i + 2 <= count) {
        __m128i* target = reinterpret_cast<__m128i*>(dst + i);
        const __m128i picked = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(texels + i));
        _mm_storel_epi64(target,
                         _mm_adds_epu8(_mm_and_si128(_mm_loadl_epi64(target), colour), picked));
        i += 2;
    }
    if (i < count) {
        const __m128i sum = _mm_adds_epu8(_mm_and_si128(_mm_cvtsi32_si128(int(dst[i])), colour),
                                          _mm_cvtsi32_si128(int(texels[i])));
        dst[i] = uint32_t(_mm_cvtsi128_si32(sum));
    }
}

void kept_row_vectors(const uint32_t* texels, uint32_t* dst, int count, SimdPath path) {
    const int done = path == SIMD_AVX2 ? kept_row_avx2(texels, dst, count) : 0;
    kept_row_sse2(texels, dst, done, count);
}
