// raw_image_fuzz.cpp: any file through the raw 24-bit image loader, into a
// sprite-sized surface and a small one of an odd size: the file's whole
// pixels land in order, an incomplete last one keeps a zero top byte, and
// nothing past the file or the surface changes. The loader works the same
// for every size of surface; small ones keep the inputs that fill them small.
#include <cstdint>

#include "loader_bench.h"
#include "video/surface.h"

namespace {

constexpr uint32_t kUntouched = 0xA5C3E1F0u;

void load_into(loader_bench::OwnSurface& own, const uint8_t* data, std::size_t size) {
    raw_image_load("image.raw", &own.surface);
    loader_bench::check_raw_written(own.pixels.data(), own.pixels.size(), data, size, kUntouched);
    own.restore(loader_bench::raw_pixels(size, own.pixels.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static loader_bench::OwnSurface sprite(64, 64, kUntouched), odd(33, 17, kUntouched);
    loader_bench::ready();
    loader_bench::serve("image.raw", data, size);
    load_into(odd, data, size);
    load_into(sprite, data, size);
    return 0;
}
