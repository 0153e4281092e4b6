// logo_sse2.cpp: logo_paint of logo.cpp on SSE2, four pixels at a time.
#include <immintrin.h>

#include <cstring>

#include "act1/logo.h"
#include "act1/vectors.h"
#include "video/surface.h"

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

void logo_paint_sse2(uint32_t colour) {
    static_assert(LOGO_WIDTH % 4 == 0, "the rows go in whole fours");
    const __m128i fill = _mm_set1_epi32(int(colour));
    for (int y = 0; y < LOGO_HEIGHT; y++) {
        const uint8_t* mask = &LogoMask[y * LOGO_WIDTH];
        uint32_t* row = reinterpret_cast<uint32_t*>(backSurface.rows[y]);
        for (int x = 0; x < LOGO_WIDTH; x += 4)
            logo_paint4_sse2(row + x, mask + x, fill);
    }
}
