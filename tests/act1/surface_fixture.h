// surface_fixture.h: 32-bit FRAMEBUFFER records over test-owned memory, laid
// out as surface_alloc lays them out (contiguous, pitch = width x 4).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "video/surface.h"

struct TestSurface {
    std::vector<uint32_t> pixels;

    // Lays `surface` over fresh memory of width x height pixels, all `fill`.
    void attach(FRAMEBUFFER& surface, int width, int height, uint32_t fill = 0) {
        pixels.assign((size_t)width * height, fill);
        memset(&surface, 0, sizeof surface);
        uint8_t* base = (uint8_t*)pixels.data();
        surface.data32 = pixels.data();
        surface.data16 = (uint16_t*)base;
        surface.data8 = base;
        for (int y = 0; y < height; y++)
            surface.rows[y] = base + (size_t)y * width * 4;
        surface.XRES = width;
        surface.YRES = height;
        surface.mode = 16;
        surface.size = width * height * 4;
    }
};

// The show's generator, restated: the value after `state` and the new state.
inline int reference_random15(uint32_t& state) {
    state = state * 1103515245u + 12345u;
    return (int)((state >> 16) & 0x7FFF);
}
