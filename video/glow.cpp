// glow.cpp: the in-place softening filter of 32-bit surfaces: half of each
// pixel plus an eighth of each of its four neighbours, all three channels at
// once inside one word.
#include "video/glow.h"
#include <cstddef>

#include <cstddef>

#include "video/simd.h"
#include "video/vectors.h"

// The four terms of a pixel that do not depend on its left neighbour. The
// masks keep the four bytes apart, and no byte's sum can carry into the next
// (at most 4 x 31 + 126), so the terms may be added in any order, a word or a
// vector lane at a time.
static inline uint32_t glow_rest(const uint32_t* p, int width) {
    return ((p[1] & EIGHTH_MASK) >> 3) + ((p[-width] & EIGHTH_MASK) >> 3) +
           ((p[width] & EIGHTH_MASK) >> 3) + ((p[0] & HALF_MASK) >> 1);
}

void glow_span(FRAMEBUFFER* surface, int y, int x0, int x1) {
    const int width = surface->XRES;
    uint32_t* p = reinterpret_cast<uint32_t*>(surface->rows[y]) + x0;
    for (int x = x0; x < x1; x++, p++)
        *p = ((p[-1] & EIGHTH_MASK) >> 3) + glow_rest(p, width);
}

// Filters columns 1 .. XRES-2 of rows first .. end-1 in place, top to bottom
// and left to right; the pixels above and to the left are already filtered.
// The masks keep the four bytes apart, so the top byte is filtered too.
static void glow_rows_plain(int first, int end, FRAMEBUFFER* surface) {
    for (int y = first; y < end; y++)
        glow_span(surface, y, 1, surface->XRES - 1);
}

static void glow_rows(int first, int end, FRAMEBUFFER* surface) {
    const int width = surface->XRES;
    if (width < 3)
        return;
    int y = first;
    // The vector paths take the rows they can in bands; the plain path does
    // the rest.
    if constexpr (SIMD_BUILT)
        if (simd_path() != SIMD_PLAIN)
            y = glow_bands(first, end, surface, simd_path());
    glow_rows_plain(y, end, surface);
}

void glow_filter_twice(FRAMEBUFFER* surface, GlowRowsDone done, void* context) {
    const int height = surface->YRES;
    if (simd_path() == SIMD_PLAIN || surface->XRES < 3 || height < 3) {
        glow_filter(surface);
        glow_filter(surface);
        done(0, height, context);
        return;
    }
    // The passes go in bands of BAND rows, the second a band behind the
    // first, while the rows are still in the cache. The second pass's row y
    // reads row y + 1 as the first pass left it and row y - 1 as it left it
    // itself; the first pass's row y + 1 reads row y before the second pass
    // rewrites it. So the first pass does two bands ahead, the second
    // follows one band behind it, and each row but the last the second pass
    // has done is final.
    const int BAND = 8;
    const int end = height - 1;
    int first = 1;  // the first pass's next row
    int second = 1; // the second's
    int final = 0;  // the rows above it have been handed to `done`
    while (second < end) {
        const int lead = second + 2 * BAND < end ? second + 2 * BAND : end;
        while (first < lead) {
            const int next = first + BAND < end ? first + BAND : end;
            glow_rows(first, next, surface);
            first = next;
        }
        const int upTo = first < end ? first - BAND : end;
        glow_rows(second, upTo, surface);
        second = upTo;
        const int finalUpTo = second < end ? second - 1 : height;
        done(final, finalUpTo, context);
        final = finalUpTo;
    }
}

void glow_filter(FRAMEBUFFER* surface) {
    glow_rows(1, surface->YRES - 1, surface);
}

void glow_filter_rows(int first, int end, FRAMEBUFFER* surface) {
    glow_rows(first, end, surface);
}
