// logo_avx2.cpp: speckle_fill of logo.cpp on AVX2, eight pixels at a time
// with the generator's draws worked out in lanes.
#include <immintrin.h>

#include "act1/logo.h"
#include "act1/vectors.h"
#include "platform/random15.h"
#include "video/surface.h"

// The AVX2 path. The generator is state x A + C modulo 2^32, so the state n
// draws on is state x A^n + C x (A^(n-1) + ... + A + 1): eight lanes get the
// next eight states at once, exactly the serial sequence. Of each eight
// pixels those outside the logo take these draws in order (a table spreads
// draw k to the k-th such pixel), and the state moves on by as many draws.
struct Jump {
    uint32_t multiplier[9], increment[9]; // for 0 .. 8 draws
    uint8_t spread[256][8];               // [pixels drawing][pixel]: its draw's number
};

static constexpr Jump jump_table(void) {
    Jump jump{};
    uint32_t a = 1, c = 0;
    for (int n = 0; n <= 8; n++) {
        jump.multiplier[n] = a;
        jump.increment[n] = c;
        a *= 1103515245u;
        c = c * 1103515245u + 12345u;
    }
    for (int bits = 0; bits < 256; bits++) {
        int k = 0;
        for (int pixel = 0; pixel < 8; pixel++) {
            jump.spread[bits][pixel] = uint8_t(k);
            if (bits & (1 << pixel))
                k++;
        }
    }
    return jump;
}

// Worked out by the compiler: nothing of this file runs before the AVX2
// path is chosen.
static constexpr Jump SpeckleJump = jump_table();

// With `logo`, the pixels under the logo get logoColour in the same pass, as
// logo_paint would give them first: the two touch disjoint pixels.
void speckle_fill_avx2(uint32_t colour, int percentage, bool logo, uint32_t logoColour) {
    static_assert(LOGO_WIDTH % 8 == 0, "the rows go in whole eights");
    uint32_t state = random15State;
    const __m256i multiplier =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(SpeckleJump.multiplier + 1));
    const __m256i increment =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(SpeckleJump.increment + 1));
    const __m256i low15 = _mm256_set1_epi32(0x7FFF);
    const __m256i hundred = _mm256_set1_epi32(100);
    const __m256i reciprocal = _mm256_set1_epi32(5243); // v / 100 = (v x 5243) >> 19 for v < 32768
    const __m256i chance = _mm256_set1_epi32(percentage);
    const __m256i fill = _mm256_set1_epi32(int(colour));
    const __m256i logoFill = _mm256_set1_epi32(int(logoColour));
    for (int y = 0; y < LOGO_HEIGHT; y++) {
        const uint8_t* mask = &LogoMask[y * LOGO_WIDTH];
        uint32_t* row = reinterpret_cast<uint32_t*>(backSurface.rows[y]);
        for (int x = 0; x < LOGO_WIDTH; x += 8) {
            const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(mask + x));
            const int drawing =
                _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())) & 0xFF;
            __m256i* target = reinterpret_cast<__m256i*>(row + x);
            const __m256i outside =
                _mm256_cvtepi8_epi32(_mm_cmpeq_epi8(bytes, _mm_setzero_si128()));
            const __m256i old =
                logo ? _mm256_blendv_epi8(logoFill, _mm256_loadu_si256(target), outside)
                     : _mm256_loadu_si256(target);
            if (drawing == 0) {
                if (logo)
                    _mm256_storeu_si256(target, old);
                continue;
            }
            const int draws = __builtin_popcount(unsigned(drawing));
            const __m256i states = _mm256_add_epi32(
                _mm256_mullo_epi32(_mm256_set1_epi32(int(state)), multiplier), increment);
            const __m256i order = _mm256_cvtepu8_epi32(
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(SpeckleJump.spread[drawing])));
            const __m256i value = _mm256_and_si256(
                _mm256_srli_epi32(_mm256_permutevar8x32_epi32(states, order), 16), low15);
            // The value fits the low 16 bits of its lane (the high ones are 0),
            // so 16-bit multiplies give the quotient and the remainder.
            const __m256i quotient = _mm256_srli_epi16(_mm256_mulhi_epu16(value, reciprocal), 3);
            const __m256i remainder =
                _mm256_sub_epi32(value, _mm256_mullo_epi16(quotient, hundred));
            const __m256i hit = _mm256_and_si256(outside, _mm256_cmpgt_epi32(chance, remainder));
            _mm256_storeu_si256(target, _mm256_blendv_epi8(old, fill, hit));
            state = state * SpeckleJump.multiplier[draws] + SpeckleJump.increment[draws];
        }
    }
    random15State = state;
}
