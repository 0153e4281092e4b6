// sprites_fuzz.cpp: any file as each of the five sprite images: every sprite
// is a 64 x 64 surface holding the file's pixels and black past a shorter
// file.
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
        loader_bench::serve(name, data, size);
    loader_bench::load(particles_seed);
    for (FRAMEBUFFER& sprite : SpriteSet) {
        loader_bench::check_raw_loaded(sprite, SPRITE_SIZE, data, size);
        loader_bench::release(&sprite);
    }
    return 0;
}
