// ramps_avx2.cpp: the fades of ramps.cpp on AVX2, as ramps_sse2.cpp
// describes, eight pixels at a time.
#include <immintrin.h>

#include "act1/ramps.h"
#include "act1/vectors.h"

// Fades pixels in whole groups of eight by computing the ramp entries, and returns the first pixel
// not done, so ramp_apply can finish the at most seven left over from its table.
int ramp_apply_avx2(bool white, FRAMEBUFFER* source, int level, FRAMEBUFFER* destination, int first,
                    int end) {
    // White at level 127 makes this 0: the colour products vanish and the second flip turns them
    // into 255.
    const short k2 = short(2 * (white ? LEVEL_MAX - level : level));
    const __m256i factor =
        _mm256_setr_epi16(k2, k2, k2, 256, k2, k2, k2, 256, k2, k2, k2, 256, k2, k2, k2, 256);
    const __m256i flip = _mm256_set1_epi8(white ? char(0xFF) : 0);
    const __m256i top = _mm256_set1_epi32(int(0xFF000000u));
    const __m256i zero = _mm256_setzero_si256();
    const uint8_t* from = source->data8;
    uint8_t* to = destination->data8;
    const bool inPlace = from == to;
    int i = first;
    for (; i + 8 <= end; i += 8) {
        const __m256i v = _mm256_xor_si256(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i * 4)), flip);
        // Unpack and pack both work within 128-bit halves, so the pixels return to their order
        // without a permute. Black at level 64 takes byte 200 to (51200 x 128) >> 16 = 100.
        const __m256i low = _mm256_mulhi_epu16(_mm256_unpacklo_epi8(zero, v), factor);
        const __m256i high = _mm256_mulhi_epu16(_mm256_unpackhi_epi8(zero, v), factor);
        __m256i mapped = _mm256_xor_si256(_mm256_packus_epi16(low, high), flip);
        __m256i* target = reinterpret_cast<__m256i*>(to + i * 4);
        if (!inPlace)
            mapped = _mm256_or_si256(_mm256_andnot_si256(top, mapped),
                                     _mm256_and_si256(_mm256_loadu_si256(target), top));
        _mm256_storeu_si256(target, mapped);
    }
    return i;
}
