// ramps.cpp: the black and white colour ramps, the fades through them and
// the saturating addition of a text band onto the frame.
#include "act1/ramps.h"

#include <cstddef>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "video/simd.h"

uint8_t BlackRamp[256 * RAMP_LEVELS];
uint8_t WhiteRamp[256 * RAMP_LEVELS];

#define LEVEL_MAX (RAMP_LEVELS - 1)

void ramps_build(void) {
    for (int v = 0; v < 256; v++) {
        for (int k = 0; k < RAMP_LEVELS; k++) {
            BlackRamp[v * RAMP_LEVELS + k] = uint8_t((k * v) >> 7);
            WhiteRamp[v * RAMP_LEVELS + LEVEL_MAX - k] = uint8_t(255 - ((k * (255 - v)) >> 7));
        }
    }
}

// Maps bytes 0..2 of the source's pixels first .. end-1 (counted in memory
// order) through ramp at level into the destination, in memory order; byte 3
// of the destination is not written.
static void ramp_apply_plain(const uint8_t* ramp, FRAMEBUFFER* source, int level,
                             FRAMEBUFFER* destination, int first, int end) {
    // The level's column of the ramp, gathered into 256 adjacent bytes.
    uint8_t column[256];
    for (int v = 0; v < 256; v++)
        column[v] = ramp[v * RAMP_LEVELS + level];
    const uint8_t* from = source->data8 + ptrdiff_t(first) * 4;
    uint8_t* to = destination->data8 + ptrdiff_t(first) * 4;
    for (int i = first; i < end; i++) {
        to[0] = column[from[0]];
        to[1] = column[from[1]];
        to[2] = column[from[2]];
        from += 4;
        to += 4;
    }
}

// The vector paths compute the ramps' entries instead of reading them:
// BlackRamp at level k is (k x v) >> 7, WhiteRamp at level L is the
// complement of BlackRamp at 127 - L of the complement, 255 - (((127 - L) x
// (255 - v)) >> 7). Each byte goes into the high half of a 16-bit lane, and
// the high half of its product with 2k is (v x 256 x 2k) >> 16 = (k x v) >>
// 7. Byte 3 is multiplied by 256, which gives it back unchanged (the two
// complements cancel); a destination of its own then keeps its own byte 3.
// Each does pixels first .. end-1 in whole vectors and returns where it
// stopped; the plain path does the rest.
#if defined(__SSE2__)
static int ramp_apply_sse2(bool white, FRAMEBUFFER* source, int level, FRAMEBUFFER* destination,
                           int first, int end) {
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

__attribute__((target("avx2"))) static int ramp_apply_avx2(bool white, FRAMEBUFFER* source,
                                                           int level, FRAMEBUFFER* destination,
                                                           int first, int end) {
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
#endif

// Pixels first .. end-1 of the source through the ramp into the destination.
static void ramp_apply(bool white, FRAMEBUFFER* source, int level, FRAMEBUFFER* destination,
                       int first, int end) {
    const uint8_t* ramp = white ? WhiteRamp : BlackRamp;
    int done = first;
#if defined(__SSE2__)
    // In place or onto a surface of its own; a partly overlapping pair is
    // left to the plain path, which goes through it in memory order.
    const int pixels = source->XRES * source->YRES;
    const uint8_t* from = source->data8;
    const uint8_t* to = destination->data8;
    const bool apart =
        from == to || from + ptrdiff_t(pixels) * 4 <= to || to + ptrdiff_t(pixels) * 4 <= from;
    if (apart && end > first) {
        if (simd_path() == SIMD_AVX2)
            done = ramp_apply_avx2(white, source, level, destination, first, end);
        else if (simd_path() == SIMD_SSE2)
            done = ramp_apply_sse2(white, source, level, destination, first, end);
    }
#endif
    if (done < end)
        ramp_apply_plain(ramp, source, level, destination, done, end);
}

void ramp_black_apply(FRAMEBUFFER* source, int level, FRAMEBUFFER* destination) {
    ramp_apply(false, source, level, destination, 0, source->XRES * source->YRES);
}

void ramp_white_apply(FRAMEBUFFER* source, int level, FRAMEBUFFER* destination) {
    ramp_apply(true, source, level, destination, 0, source->XRES * source->YRES);
}

void ramp_black_apply_rows(int first, int end, FRAMEBUFFER* surface, int level) {
    ramp_apply(false, surface, level, surface, first * surface->XRES, end * surface->XRES);
}

void ramp_white_apply_rows(int first, int end, FRAMEBUFFER* surface, int level) {
    ramp_apply(true, surface, level, surface, first * surface->XRES, end * surface->XRES);
}

void layer_add_rows(int first, int end, FRAMEBUFFER* destination, FRAMEBUFFER* layer) {
    int bytes = destination->XRES * 4;
    const SimdPath path = simd_path();
    for (int y = first; y < end; y++) {
        uint8_t* to = destination->rows[y];
        const uint8_t* from = layer->rows[y];
        int i = 0;
#if defined(__SSE2__)
        if (path != SIMD_PLAIN) {
            for (; i + 16 <= bytes; i += 16) {
                __m128i* target = reinterpret_cast<__m128i*>(to + i);
                _mm_storeu_si128(
                    target,
                    _mm_adds_epu8(_mm_loadu_si128(target),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i))));
            }
        }
#else
        (void)path;
#endif
        for (; i < bytes; i++) {
            int sum = to[i] + from[i];
            to[i] = uint8_t(sum > 255 ? 255 : sum);
        }
    }
}
