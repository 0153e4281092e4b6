// pages_avx2.cpp: the saturating layer addition and the darkened panel of
// pages.cpp on AVX2.
#include <immintrin.h>

#include <cstddef>

#include "act2/pages.h"
#include "act2/vectors.h"

// AVX2: 32 bytes at a time, the same saturating sums. Gives the bytes done.
size_t layer_add_avx2(uint8_t* d, const uint8_t* s, size_t count) {
    size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        __m256i* target = reinterpret_cast<__m256i*>(d + i);
        _mm256_storeu_si256(
            target, _mm256_adds_epu8(_mm256_loadu_si256(target),
                                     _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i))));
    }
    return i;
}
// AVX2: one row's pixels from..to-1, each darkened as panel_darken darkens
// it when `dark`, then added to as layer_add adds when `add`. The darkened
// bytes are at most 127 + 127, so the halves add without a carry between
// bytes.
static void panel_row_avx2(uint32_t* d, const uint32_t* s, int from, int to, bool dark, bool add,
                           uint32_t half_colour) {
    const __m256i half = _mm256_set1_epi32(0x7F7F7F7F);
    const __m256i colour = _mm256_set1_epi32(int(half_colour));
    int x = from;
    for (; x + 8 <= to; x += 8) {
        __m256i* target = reinterpret_cast<__m256i*>(d + x);
        __m256i p = _mm256_loadu_si256(target);
        if (dark)
            p = _mm256_add_epi32(_mm256_and_si256(_mm256_srli_epi32(p, 1), half), colour);
        if (add)
            p = _mm256_adds_epu8(p, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x)));
        _mm256_storeu_si256(target, p);
    }
    for (; x < to; x++) {
        uint32_t p = d[x];
        if (dark)
            p = ((p >> 1) & 0x7F7F7F7F) + half_colour;
        if (add) {
            const uint32_t a = s[x];
            uint32_t sum = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                const uint32_t b = ((p >> shift) & 255) + ((a >> shift) & 255);
                sum |= (b > 255 ? 255 : b) << shift;
            }
            p = sum;
        }
        d[x] = p;
    }
}
// One pass when both surfaces are the same size, with their pixels one after
// another, and the panel lies inside them. Each row goes in runs split where
// the panel and the lit bounds begin and end; a run outside both is left as
// it is.
bool panel_layer_add_avx2(int x0, int y0, int x1, int y1, FRAMEBUFFER* destination, uint32_t colour,
                          const FRAMEBUFFER* source, const LitBounds* lit) {
    const int width = destination->XRES, height = destination->YRES;
    if (width > 0 && height > 0 && source->XRES == width && source->YRES == height && x0 >= 0 &&
        x0 <= x1 && x1 <= width && y0 >= 0 && y0 <= y1 && y1 <= height) {
        const LitBounds all = {0, 0, width, height};
        const LitBounds& l = lit != nullptr ? *lit : all;
        const uint32_t half_colour = (colour >> 1) & 0x7F7F7F7F;
        for (int y = 0; y < height; y++) {
            const bool panelRow = y >= y0 && y < y1 && x0 < x1;
            const bool litRow = y >= l.y0 && y < l.y1 && l.x0 < l.x1;
            if (!panelRow && !litRow)
                continue;
            uint32_t* d = destination->data32 + ptrdiff_t(y) * width;
            const uint32_t* s = source->data32 + ptrdiff_t(y) * width;
            int cuts[6] = {0, x0, x1, l.x0 < 0 ? 0 : l.x0, l.x1 > width ? width : l.x1, width};
            for (int i = 1; i < 6; i++) // in order: an insertion sort
                for (int j = i; j > 0 && cuts[j - 1] > cuts[j]; j--) {
                    const int t = cuts[j];
                    cuts[j] = cuts[j - 1];
                    cuts[j - 1] = t;
                }
            for (int i = 0; i + 1 < 6; i++) {
                const int from = cuts[i], to = cuts[i + 1];
                const bool dark = panelRow && from >= x0 && to <= x1;
                const bool add = litRow && from >= l.x0 && to <= l.x1;
                if (from < to && (dark || add))
                    panel_row_avx2(d, s, from, to, dark, add, half_colour);
            }
        }
        return true;
    }
    return false;
}
