// display.cpp: mode setting, the 3-3-2 palette of 8-bit screens and the
// return to text mode.
#include "video/display.h"

#include "platform/pc.h"

uint8_t palette332[256 * 3];

void build_palette_332(void) {
    for (int i = 0; i < 256; i++) {
        palette332[i * 3 + 0] = static_cast<uint8_t>((i % 8) * 9);
        palette332[i * 3 + 1] = static_cast<uint8_t>(((i / 8) % 8) * 9);
        palette332[i * 3 + 2] = static_cast<uint8_t>(((i / 64) % 4) * 21);
    }
}

void upload_palette(const uint8_t* table) {
    pc_outp(0x3C8, 0);
    for (int i = 0; i < 256 * 3; i++)
        pc_outp(0x3C9, table[i]);
}

static void video_bios(uint32_t ax, uint32_t bx) {
    REGS regs{};
    regs.eax = ax;
    regs.ebx = bx;
    pc_interrupt(0x10, &regs);
}

// Lays the screenSurface over the display memory at a flat address. When
// the rows cannot all be reached there, the screenSurface gets no rows, so
// no frame is written anywhere.
static void screen_over(uint32_t address, int width, int height, int pitch, int flag) {
    int perPixel = surface_bytes_per_pixel(flag);
    if (perPixel == 0)
        perPixel = 4; // a depth of no known size: room for the widest pixel
    uint64_t span = 0;
    if (width > 0 && height > 0)
        span =
            static_cast<uint64_t>(pitch) * (height - 1) + static_cast<uint64_t>(width) * perPixel;
    uint8_t* base = nullptr;
    if (span > 0 && span <= 0xFFFFFFFFu)
        base = pc_linear(address, static_cast<uint32_t>(span));
    if (base == nullptr) {
        surface_init(&screenSurface, nullptr, 0, 0, pitch, flag);
        return;
    }
    surface_init(&screenSurface, base, width, height, pitch, flag);
}

void enter_display_mode(const VIDMODE* mode) {
    if (mode->isMode13h != 0) {
        video_bios(0x0013, 0);
        build_palette_332();
        upload_palette(palette332);
        screen_over(0xA0000, 320, 200, 320, PIXEL_8BPP);
        return;
    }
    video_bios(0x4F02, mode->modeNumber | 0x4000u);
    if (mode->pixelFormat == PIXEL_8BPP) {
        build_palette_332();
        upload_palette(palette332);
    }
    screen_over(mode->frameBuffer, mode->xResolution, mode->yResolution, mode->bytesPerScanLine,
                mode->pixelFormat);
}

void restore_text_mode(const VIDMODE* mode) {
    video_bios(0x0003, 0);
    if (mode->isMode13h == 0)
        UnlockLinearMemory(mode->frameBuffer);
}
