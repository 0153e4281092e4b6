// surface.h: FRAMEBUFFER, the picture record every part of the show draws
// with, and the raw 24-bit image files.
#pragma once

#include <cstdint>

#define MAX_SURFACE_ROWS 1000

enum PixelFormatFlag {
    PIXEL_8BPP = 1,
    PIXEL_15BPP = 2,
    PIXEL_16BPP = 4,
    PIXEL_24BPP = 8,
    PIXEL_32BPP = 16,
    PIXEL_OTHER = 255
};

struct FRAMEBUFFER {
    uint32_t* data32;
    uint16_t* data16;
    uint8_t* data8;
    uint8_t* rows[MAX_SURFACE_ROWS]; // rows[y]: first byte of row y; 0..YRES-1 set
    int32_t XRES;
    int32_t YRES;
    int32_t mode; // PixelFormatFlag
    int32_t size; // XRES x YRES x bytes per pixel
};

extern FRAMEBUFFER backSurface;   // the 320 x 240 picture every frame is drawn into
extern FRAMEBUFFER screenSurface; // over the display memory of the chosen mode

int surface_bytes_per_pixel(int flag); // of a PixelFormatFlag; 0 for a flag of no known depth
void surface_init(FRAMEBUFFER* surface, void* base, int width, int height, int pitch, int flag);
int surface_alloc(int width, int height, FRAMEBUFFER* surface); // 1, or 0 when the heap fails
void surface_clear(FRAMEBUFFER* surface);
void raw_image_load(const char* fileName, FRAMEBUFFER* surface); // silent when missing
