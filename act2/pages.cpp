// pages.cpp: the text pages of the second act: reading "txt1.txt", composing
// a page of ten lines, drawing it into the TextLayer, and the darkened panel
// and the saturating layer addition laid onto every frame.
#include "act2/pages.h"

#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "act1/fonts.h"
#include "platform/pc.h"
#include "video/simd.h"

char TextLines[TEXT_LINE_COUNT][TEXT_LINE_SIZE];
char PageBuffer[PAGE_BUFFER_SIZE];
int PagePosition;

void pages_load(void) {
    FILE* file = pc_fopen("txt1.txt", "rb");
    if (!file)
        return;
    // At most 456 records; past the end of the file a line stays as it was.
    for (int n = 0; n < TEXT_LINE_COUNT; n++) {
        const size_t got = fread(TextLines[n], 1, TEXT_RECORD_SIZE, file);
        (void)got;
    }
    fclose(file);
}

void page_compose(int first) {
    std::memset(PageBuffer, ' ', sizeof PageBuffer);
    for (int k = 0; k < PAGE_LINES; k++) {
        const int line = first + k;
        // Lines outside the 456 leave the page line blank.
        if (line < 0 || line >= TEXT_LINE_COUNT)
            continue;
        const char* from = TextLines[line];
        char* to = &PageBuffer[TEXT_LINE_SIZE * k];
        for (int j = 0; j < TEXT_LINE_SIZE; j++) {
            to[j] = from[j];
            if (from[j] == '\0')
                break;
        }
    }
}

// Page characters are a fixed glyph's width apart, lines two rows more than
// its height; the page is drawn in white.
#define PAGE_CHAR_STEP 8
#define PAGE_LINE_STEP 17
#define PAGE_INK 0xFFFFFF

void page_draw(int x, int y) {
    for (int k = 0; k < PAGE_LINES; k++) {
        for (int j = 0; j < PAGE_COLUMNS; j++) {
            // The zero byte that ends a short line has no glyph: a blank cell.
            const unsigned char ch = PageBuffer[TEXT_LINE_SIZE * k + j];
            fixed_glyph_draw(x + PAGE_CHAR_STEP * j, y + PAGE_LINE_STEP * k, ch, &TextLayer,
                             PAGE_INK);
        }
    }
}

// Sixteen bytes at a time, in the compiler's generic vectors.
typedef uint8_t Bytes16 __attribute__((vector_size(16)));
typedef uint32_t Words4 __attribute__((vector_size(16)));

void panel_darken(int x0, int y0, int x1, int y1, FRAMEBUFFER* surface, uint32_t colour) {
    const uint32_t half_colour = (colour >> 1) & 0x7F7F7F7F;
    for (int y = y0; y < y1; y++) {
        uint32_t* row = surface->data32 + ptrdiff_t(y) * surface->XRES;
        int x = x0;
        for (; x + 4 <= x1; x += 4) {
            Words4 p;
            std::memcpy(&p, row + x, 16);
            p = ((p >> 1) & 0x7F7F7F7F) + half_colour;
            std::memcpy(row + x, &p, 16);
        }
        for (; x < x1; x++)
            row[x] = ((row[x] >> 1) & 0x7F7F7F7F) + half_colour;
    }
}

#if defined(__SSE2__)
// AVX2: 32 bytes at a time, the same saturating sums. Gives the bytes done.
__attribute__((target("avx2"))) static size_t layer_add_avx2(uint8_t* d, const uint8_t* s,
                                                             size_t count) {
    size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        __m256i* target = reinterpret_cast<__m256i*>(d + i);
        _mm256_storeu_si256(
            target, _mm256_adds_epu8(_mm256_loadu_si256(target),
                                     _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i))));
    }
    return i;
}
#endif

void layer_add(FRAMEBUFFER* destination, const FRAMEBUFFER* source) {
    if (source->XRES <= 0 || source->YRES <= 0 || destination->XRES <= 0 || destination->YRES <= 0)
        return;
    size_t count = size_t(destination->XRES) * destination->YRES * 4;
    // Never past the end of the source, should it be the smaller one.
    const size_t source_count = size_t(source->XRES) * source->YRES * 4;
    if (source_count < count)
        count = source_count;
    uint8_t* d = destination->data8;
    const uint8_t* s = source->data8;
    size_t i = 0;
#if defined(__SSE2__)
    if (simd_path() == SIMD_AVX2)
        i = layer_add_avx2(d, s, count);
#endif
    for (; i + 16 <= count; i += 16) {
        Bytes16 a, b;
        std::memcpy(&a, d + i, 16);
        std::memcpy(&b, s + i, 16);
        Bytes16 sum = a + b;
        sum |= reinterpret_cast<Bytes16>(sum < a); // a byte that wrapped becomes 255
        std::memcpy(d + i, &sum, 16);
    }
    for (; i < count; i++) {
        const unsigned sum = d[i] + s[i];
        d[i] = uint8_t(sum > 255 ? 255 : sum);
    }
}

void layer_lit_bounds(const FRAMEBUFFER* layer, LitBounds* lit) {
    *lit = LitBounds{0, 0, 0, 0};
    if (layer->data32 == nullptr || layer->XRES <= 0 || layer->YRES <= 0)
        return;
    int x0 = layer->XRES, x1 = 0, y0 = layer->YRES, y1 = 0;
    for (int y = 0; y < layer->YRES; y++) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(layer->rows[y]);
        int first = 0;
        while (first < layer->XRES && row[first] == 0)
            first++;
        if (first == layer->XRES)
            continue;
        int last = layer->XRES - 1;
        while (row[last] == 0)
            last--;
        x0 = first < x0 ? first : x0;
        x1 = last + 1 > x1 ? last + 1 : x1;
        y0 = y < y0 ? y : y0;
        y1 = y + 1;
    }
    if (y1 > 0)
        *lit = LitBounds{x0, y0, x1, y1};
}

#if defined(__SSE2__)
// AVX2: one row's pixels from..to-1, each darkened as panel_darken darkens
// it when `dark`, then added to as layer_add adds when `add`. The darkened
// bytes are at most 127 + 127, so the halves add without a carry between
// bytes.
__attribute__((target("avx2"))) static void panel_row_avx2(uint32_t* d, const uint32_t* s, int from,
                                                           int to, bool dark, bool add,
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
#endif

void panel_layer_add(int x0, int y0, int x1, int y1, FRAMEBUFFER* destination, uint32_t colour,
                     const FRAMEBUFFER* source, const LitBounds* lit) {
#if defined(__SSE2__)
    // One pass when both surfaces are the same size, with their pixels one
    // after another, and the panel lies inside them. Each row goes in runs
    // split where the panel and the lit bounds begin and end; a run outside
    // both is left as it is.
    const int width = destination->XRES, height = destination->YRES;
    if (simd_path() == SIMD_AVX2 && width > 0 && height > 0 && source->XRES == width &&
        source->YRES == height && x0 >= 0 && x0 <= x1 && x1 <= width && y0 >= 0 && y0 <= y1 &&
        y1 <= height) {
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
        return;
    }
#endif
    (void)lit;
    panel_darken(x0, y0, x1, y1, destination, colour);
    layer_add(destination, source);
}
