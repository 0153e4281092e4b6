// present.cpp: converts the 320 x 240 frame of 32-bit pixels into the
// screen's pixel format and writes it into display memory; on a 640 x 480
// screen it doubles the frame in a checkerboard whose phase alternates.
#include "video/present.h"

#include <cstring>

#include "platform/pc.h"

int checkerPhase = 1;

// The conversions of one 0x00RRGGBB word; shifts and masks only.
static inline uint8_t to_8bpp(uint32_t p) {
    return static_cast<uint8_t>(((p >> 21) & 7) | (((p >> 13) & 7) << 3) | (((p >> 6) & 3) << 6));
}
static inline uint16_t to_15bpp(uint32_t p) {
    return static_cast<uint16_t>((((p >> 19) & 31) << 10) | (((p >> 11) & 31) << 5) |
                                 ((p >> 3) & 31));
}
static inline uint16_t to_16bpp(uint32_t p) {
    return static_cast<uint16_t>((((p >> 19) & 31) << 11) | (((p >> 10) & 63) << 5) |
                                 ((p >> 3) & 31));
}

struct Convert8 {
    using Pixel = uint8_t;
    static Pixel convert(uint32_t p) { return to_8bpp(p); }
};
struct Convert15 {
    using Pixel = uint16_t;
    static Pixel convert(uint32_t p) { return to_15bpp(p); }
};
struct Convert16 {
    using Pixel = uint16_t;
    static Pixel convert(uint32_t p) { return to_16bpp(p); }
};
struct Convert32 {
    using Pixel = uint32_t;
    static Pixel convert(uint32_t p) { return p; }
};

// Normal path: source rows 0 .. h-1, pixels 0 .. w-1, unscaled from the top
// left corner.
template <class C> static void present_rows(FRAMEBUFFER* source, int w, int h) {
    for (int y = 0; y < h; y++) {
        const uint32_t* from = reinterpret_cast<const uint32_t*>(source->rows[y]);
        typename C::Pixel* to = reinterpret_cast<typename C::Pixel*>(screenSurface.rows[y]);
        for (int x = 0; x < w; x++)
            to[x] = C::convert(from[x]);
    }
}

static void present_rows_32(FRAMEBUFFER* source, int w, int h) {
    for (int y = 0; y < h; y++)
        memcpy(screenSurface.rows[y], source->rows[y], static_cast<size_t>(w) * 4);
}

static void present_rows_24(FRAMEBUFFER* source, int w, int h) {
    for (int y = 0; y < h; y++) {
        const uint32_t* from = reinterpret_cast<const uint32_t*>(source->rows[y]);
        uint8_t* to = screenSurface.rows[y];
        for (int x = 0; x < w; x++, to += 3) {
            uint32_t p = from[x];
            to[0] = static_cast<uint8_t>(p);
            to[1] = static_cast<uint8_t>(p >> 8);
            to[2] = static_cast<uint8_t>(p >> 16);
        }
    }
}

// Doubled path: each source pixel (k, r) lands on one diagonal of its 2 x 2
// block of the 640 x 480 screen; 481 phase flips a frame make the diagonal
// alternate from frame to frame.
template <class C> static void present_doubled(FRAMEBUFFER* source) {
    for (int r = 0; r < 240; r++) {
        const uint32_t* from = reinterpret_cast<const uint32_t*>(source->rows[r]);
        checkerPhase = 1 - checkerPhase;
        typename C::Pixel* to =
            reinterpret_cast<typename C::Pixel*>(screenSurface.rows[2 * r]) + checkerPhase;
        for (int k = 0; k < 320; k++)
            to[2 * k] = C::convert(from[k]);
        checkerPhase = 1 - checkerPhase;
        to = reinterpret_cast<typename C::Pixel*>(screenSurface.rows[2 * r + 1]) + checkerPhase;
        for (int k = 0; k < 320; k++)
            to[2 * k] = C::convert(from[k]);
    }
    checkerPhase = 1 - checkerPhase;
}

// Any other screen mode: back to text mode with a message, every frame.
static void present_unsupported(int mode) {
    REGS regs{};
    regs.eax = 0x0003;
    pc_interrupt(0x10, &regs);
    pc_printf("\n??? %d ???...You should initialise graphics", mode);
    pc_flush();
}

void present_frame(FRAMEBUFFER* source) {
    int h = source->YRES < screenSurface.YRES ? source->YRES : screenSurface.YRES;
    // A screen narrower than the frame gets only its own width of each row,
    // so no row runs into the next or past the display memory.
    int w = source->XRES < screenSurface.XRES ? source->XRES : screenSurface.XRES;
    bool doubled = screenSurface.XRES == 640 && screenSurface.YRES == 480;
    switch (screenSurface.mode) {
    case PIXEL_8BPP:
        if (doubled)
            present_doubled<Convert8>(source);
        else
            present_rows<Convert8>(source, w, h);
        break;
    case PIXEL_15BPP:
        if (doubled)
            present_doubled<Convert15>(source);
        else
            present_rows<Convert15>(source, w, h);
        break;
    case PIXEL_16BPP:
        if (doubled)
            present_doubled<Convert16>(source);
        else
            present_rows<Convert16>(source, w, h);
        break;
    case PIXEL_24BPP:
        present_rows_24(source, w, h);
        break;
    case PIXEL_32BPP:
        if (doubled)
            present_doubled<Convert32>(source);
        else
            present_rows_32(source, w, h);
        break;
    default:
        present_unsupported(screenSurface.mode);
        break;
    }
}
