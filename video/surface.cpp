// surface.cpp: FRAMEBUFFER set-up, allocation and clearing, and the loader
// of raw 24-bit image files.
#include "video/surface.h"

#include <cstdio>
#include <cstring>

#include "platform/pc.h"

// Describes pixel memory with FRAMEBUFFER records and fills it. surface_alloc gets a 32-bit block
// and passes it to surface_init, which sets the pointers, size and row table. surface_clear and
// raw_image_load trust those fields, so a record must be set up before either can write to it.
FRAMEBUFFER backSurface;
FRAMEBUFFER screenSurface;

int surface_bytes_per_pixel(int flag) {
    switch (flag) {
    case PIXEL_8BPP:
        return 1;
    case PIXEL_15BPP:
    case PIXEL_16BPP:
        return 2;
    case PIXEL_24BPP:
        return 3;
    case PIXEL_32BPP:
        return 4;
    default:
        return 0;
    }
}

void surface_init(FRAMEBUFFER* surface, void* base, int width, int height, int pitch, int flag) {
    uint8_t* bytes = static_cast<uint8_t*>(base);
    surface->XRES = width;
    surface->YRES = height;
    surface->mode = flag;
    surface->data32 = static_cast<uint32_t*>(base);
    surface->data16 = static_cast<uint16_t*>(base);
    surface->data8 = bytes;
    int perPixel = surface_bytes_per_pixel(flag);
    // An unknown flag leaves size as it was; in a zeroed record that is 0, and surface_clear then
    // does nothing.
    if (perPixel != 0)
        surface->size = width * height * perPixel;
    // The row table has MAX_SURFACE_ROWS slots; a taller surface gets only those.
    for (int y = 0; y < height && y < MAX_SURFACE_ROWS; y++)
        surface->rows[y] = bytes == nullptr ? nullptr : bytes + static_cast<ptrdiff_t>(y) * pitch;
}

int surface_alloc(int width, int height, FRAMEBUFFER* surface) {
    // Four bytes per pixel, agreeing with the pitch and flag given to surface_init: 320 x 240
    // takes 307200 bytes.
    void* block = pc_malloc(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    if (block == nullptr)
        return 0;
    surface_init(surface, block, width, height, width * 4, PIXEL_32BPP);
    return 1;
}

void surface_clear(FRAMEBUFFER* surface) {
    // A negative size would turn into a huge count in the cast to size_t.
    if (surface->data8 == nullptr || surface->size <= 0)
        return;
    memset(surface->data8, 0, static_cast<size_t>(surface->size));
}

void raw_image_load(const char* fileName, FRAMEBUFFER* surface) {
    FILE* file = pc_fopen(fileName, "rb");
    if (file == nullptr)
        return;
    fseek(file, 0, SEEK_END);
    long length = ftell(file);
    fseek(file, 0, SEEK_SET);

    // The file fills at most the surface's XRES x YRES pixels; a longer file
    // is read only that far. An incomplete last pixel gets 0 for its missing
    // bytes.
    long room = 0;
    if (surface->data32 != nullptr && surface->XRES > 0 && surface->YRES > 0)
        room = static_cast<long>(surface->XRES) * surface->YRES;
    // Pixels go back to back through data32, not through rows, so the surface must be 32-bit with
    // a pitch of XRES * 4.
    uint32_t* pixel = surface->data32;
    long stored = 0;
    // A multiple of 3, so a full chunk ends on a whole pixel (1024 of them) and the zero padding
    // below always fits.
    uint8_t chunk[3 * 1024];
    for (long offset = 0; offset < length && stored < room;) {
        long wanted = length - offset;
        long roomBytes = (room - stored) * 3;
        if (wanted > roomBytes)
            wanted = roomBytes;
        if (wanted > static_cast<long>(sizeof chunk))
            wanted = sizeof chunk;
        size_t got = fread(chunk, 1, static_cast<size_t>(wanted), file);
        if (got == 0)
            break;
        // With got = 4 the remainder is 1, so chunk[4] and chunk[5] are cleared and the second
        // pixel keeps its one real byte.
        if (got % 3 != 0)
            memset(chunk + got, 0, 3 - got % 3);
        for (size_t i = 0; i < got; i += 3) {
            // The first byte lands highest: 12 34 56 in hex becomes 0x00123456.
            pixel[stored++] = static_cast<uint32_t>(chunk[i]) << 16 |
                              static_cast<uint32_t>(chunk[i + 1]) << 8 | chunk[i + 2];
        }
        offset += static_cast<long>(got);
    }
    fclose(file);
}
