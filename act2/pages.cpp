// pages.cpp: the text pages of the second act: reading "txt1.txt", composing
// a page of ten lines, drawing it into the TextLayer, and the darkened panel
// and the saturating layer addition laid onto every frame.
#include "act2/pages.h"

#include <cstdio>
#include <cstring>

#include "act1/fonts.h"
#include "act2/vectors.h"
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
    if constexpr (SIMD_BUILT)
        if (simd_path() == SIMD_AVX2)
            i = layer_add_avx2(d, s, count);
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

void panel_layer_add(int x0, int y0, int x1, int y1, FRAMEBUFFER* destination, uint32_t colour,
                     const FRAMEBUFFER* source, const LitBounds* lit) {
    if constexpr (SIMD_BUILT)
        if (simd_path() == SIMD_AVX2 &&
            panel_layer_add_avx2(x0, y0, x1, y1, destination, colour, source, lit))
            return;
    // The lit bounds only spare the one-pass path work.
    (void)lit;
    panel_darken(x0, y0, x1, y1, destination, colour);
    layer_add(destination, source);
}
