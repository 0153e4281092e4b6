// ramps_sse2.cpp: the fades and the text band's addition of ramps.cpp on
// SSE2.
#include <immintrin.h>

#include "act1/ramps.h"
#include "act1/vectors.h"

// The vector paths compute the ramps' entries instead of reading them:
// BlackRamp at level k is (k x v) >> 7, WhiteRamp at level L is the
// complement of BlackRamp at 127 - L of the complement, 255 - (((127 - L) x
// (255 - v)) >> 7). Each byte goes into the high half of a 16-bit lane, and
// the high half of its product with 2k is (v x 256 x 2k) >> 16 = (k x v) >>
// 7. Byte 3 is multiplied by 256, which gives it back unchanged (the two
// complements cancel); a destination of its own then keeps its own byte 3.
// Each does pixels first .. end-1 in whole vectors and returns where it
// stopped; the plain path does the rest.
int ramp_apply_sse2(bool white, FRAMEBUFFER* source, int level, FRAMEBUFFER* destination, int first,
                    int end) {
    const short k2 = short(2 * (white ? LEVEL_MAX - level : level));
    const __m128i factor = _mm_setr_epi16(k2, k2, k2, 256, k2, k2, k2, 256);
    const __m128i flip = _mm_set1_epi8(white ? char(0xFF) : 0);
    const __m128i top = _mm_set1_epi32(int(0xFF000000u));
    const __m128i zero = _mm_setzero_si128();
    const uint8_t* from = source->data8;
    uint8_t* to = destination->data8;
    const bool inPlace = from == to;
    int i = first;
    for (; i + 4 <= end; i += 4) {
        const __m128i v =
            _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i * 4)), flip);
        const __m128i low = _mm_mulhi_epu16(_mm_unpacklo_epi8(zero, v), factor);
        const __m128i high = _mm_mulhi_epu16(_mm_unpackhi_epi8(zero, v), factor);
        __m128i mapped = _mm_xor_si128(_mm_packus_epi16(low, high), flip);
        __m128i* target = reinterpret_cast<__m128i*>(to + i * 4);
        if (!inPlace)
            mapped = _mm_or_si128(_mm_andnot_si128(top, mapped),
                                  _mm_and_si128(_mm_loadu_si128(target), top));
        _mm_storeu_si128(target, mapped);
    }
    return i;
}

int layer_add_row_sse2(uint8_t* to, const uint8_t* from, int bytes) {
    int i = 0;
    for (; i + 16 <= bytes; i += 16) {
        __m128i* target = reinterpret_cast<__m128i*>(to + i);
        _mm_storeu_si128(
            target, _mm_adds_epu8(_mm_loadu_si128(target),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i))));
    }
    return i;
}
