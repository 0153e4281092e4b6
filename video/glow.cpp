// glow.cpp: the in-place softening filter of 32-bit surfaces: half of each
// pixel plus an eighth of each of its four neighbours, all three channels at
// once inside one word.
#include "video/glow.h"

// Filters columns 1 .. XRES-2 of rows first .. end-1 in place, top to bottom
// and left to right; the pixels above and to the left are already filtered.
// The masks keep the four bytes apart, so the top byte is filtered too.
static void glow_rows(int first, int end, FRAMEBUFFER* surface) {
    int width = surface->XRES;
    if (width < 3)
        return;
    for (int y = first; y < end; y++) {
        uint32_t* p = reinterpret_cast<uint32_t*>(surface->rows[y]) + 1;
        for (int x = 1; x < width - 1; x++, p++) {
            *p = ((p[-1] & 0xF8F8F8F8u) >> 3) + ((p[1] & 0xF8F8F8F8u) >> 3) +
                 ((p[-width] & 0xF8F8F8F8u) >> 3) + ((p[width] & 0xF8F8F8F8u) >> 3) +
                 ((p[0] & 0xFCFCFCFCu) >> 1);
        }
    }
}

void glow_filter(FRAMEBUFFER* surface) {
    glow_rows(1, surface->YRES - 1, surface);
}

void glow_filter_rows(int first, int end, FRAMEBUFFER* surface) {
    glow_rows(first, end, surface);
}
