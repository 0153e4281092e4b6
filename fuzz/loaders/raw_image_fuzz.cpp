// raw_image_fuzz.cpp: any file through the raw 24-bit image loader, into a
// sprite-sized and a texture-sized surface: the file's whole pixels land in
// order, an incomplete last one keeps a zero top byte, and nothing past the
// file or the surface changes.
#include <cstdint>

#include "loader_bench.h"
#include "video/surface.h"

namespace {

constexpr uint32_t kUntouched = 0xA5C3E1F0u;

void load_into(int side, const uint8_t* data, std::size_t size) {
    loader_bench::OwnSurface own(side, side, kUntouched);
    raw_image_load("image.raw", &own.surface);
    const std::size_t room = own.pixels.size();
    const std::size_t whole = size / 3;
    for (std::size_t i = 0; i < room; i++) {
        const uint32_t pixel = own.pixels[i];
        if (i < whole) {
            const uint8_t* rgb = data + 3 * i;
            loader_bench::check(pixel == loader_bench::raw_pixel(rgb[0], rgb[1], rgb[2]),
                                "a whole pixel is the file's red, green and blue");
        } else if (i == whole && size % 3 != 0) {
            loader_bench::check((pixel >> 24) == 0, "an incomplete pixel has a zero top byte");
            loader_bench::check((pixel >> 16 & 0xFF) == data[3 * i],
                                "an incomplete pixel keeps its red");
            if (size % 3 == 2)
                loader_bench::check((pixel >> 8 & 0xFF) == data[3 * i + 1],
                                    "an incomplete pixel keeps its green");
        } else {
            loader_bench::check(pixel == kUntouched, "no pixel past the file changes");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    loader_bench::ready();
    loader_bench::put_file("image.raw", data, size);
    load_into(64, data, size);
    load_into(256, data, size);
    return 0;
}
