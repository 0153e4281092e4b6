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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    loader_bench::ready();
    for (const char* name : kFiles)
        loader_bench::put_file(name, data, size);
    loader_bench::load(particles_seed);
    loader_bench::OwnSurface frame(BLIT_FRAME_WIDTH, BLIT_FRAME_HEIGHT, 0x00808080u);
    for (FRAMEBUFFER& sprite : SpriteSet) {
        loader_bench::check_raw_loaded(sprite, SPRITE_SIZE, data, size);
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
