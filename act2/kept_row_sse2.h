// kept_row_sse2.h: one row of the kept sprite's blit on SSE2, for
// particles_sse2.cpp and particles_avx2.cpp, which finishes its rows with
// it. Static: each file has its own copy, built for its own instructions.
#pragma once

#include <immintrin.h>

#include <cstdint>

// SSE2: the kept texels added onto the pixels four, two and one at a time,
// from pixel `done` on.
static inline void kept_row_sse2(const uint32_t* texels, uint32_t* dst, int done, int count) {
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
