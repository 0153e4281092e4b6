// sprites_fuzz.cpp: any file as each of the five sprite images: every sprite
// is a 64 x 64 surface holding the file's pixels and black past a shorter
// file, and blits of it, on the frame and half off it, stay inside a frame
// of the blit's size.
#include <cstdint>

#include "act2/particles.h"
#include "loader_bench.h"
#include "video/surface.h"

namespace {

const char* const kFiles[SPRITE_COUNT] = {"blue.raw", "red.raw", "yellow.raw", "green.raw",
                                          "white.raw"};

void check_sprite(const FRAMEBUFFER& sprite, const uint8_t* data, std::size_t size) {
    loader_bench::check(sprite.data32 != nullptr && sprite.XRES == SPRITE_SIZE &&
                            sprite.YRES == SPRITE_SIZE && sprite.mode == PIXEL_32BPP,
                        "a sprite is a 64 x 64 32-bit surface");
    const std::size_t whole = size / 3;
    for (std::size_t i = 0; i < SPRITE_SIZE * SPRITE_SIZE; i++) {
        const uint32_t pixel = sprite.data32[i];
        if (i < whole)
            loader_bench::check(
                pixel == loader_bench::raw_pixel(data[3 * i], data[3 * i + 1], data[3 * i + 2]),
                "a sprite pixel is the file's red, green and blue");
        else if (i > whole || size % 3 == 0)
            loader_bench::check(pixel == 0, "a sprite is black past its file");
        else
            loader_bench::check((pixel >> 24) == 0, "an incomplete pixel has a zero top byte");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    loader_bench::ready();
    for (const char* name : kFiles)
        loader_bench::put_file(name, data, size);
    loader_bench::load(particles_seed);
    loader_bench::OwnSurface frame(BLIT_FRAME_WIDTH, BLIT_FRAME_HEIGHT, 0x00808080u);
    for (FRAMEBUFFER& sprite : SpriteSet) {
        check_sprite(sprite, data, size);
        sprite_blit_add(&sprite, 10, 10, 74, 74, &frame.surface);
        sprite_blit_add(&sprite, -40, 200, 30, 290, &frame.surface);
        sprite_blit_add(&sprite, 300, -20, 350, 5, &frame.surface);
        sprite_blit_add(&sprite, 150, 100, 152, 101, &frame.surface);
    }
    for (uint32_t pixel : frame.pixels)
        loader_bench::check((pixel >> 24) == 0, "a blit leaves the top byte 0");
    for (FRAMEBUFFER& sprite : SpriteSet)
        loader_bench::release(&sprite);
    return 0;
}
