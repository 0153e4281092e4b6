// loader_bench.h: what the data file loader fuzz targets share: one emulated
// PC on the default card, bound for the show, whose file layer serves each
// input from memory as the file a loader reads. Nothing touches the disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "video/surface.h"

namespace loader_bench {

// Makes and binds the machine on first use.
void ready();
// Serves the input as the named file (none of the machine's files is open).
void serve(const char* name, const uint8_t* data, std::size_t size);
// Runs a loader; aborts when it ends the program, since every file it reads
// is there.
void load(void (*loader)(void));
// Gives a surface's pixels back to the heap and empties the record.
void release(FRAMEBUFFER* surface);
// A 32-bit surface over pixels of its own, exactly width x height words, so
// that AddressSanitizer sees every write outside it. Made once and reused:
// `restore` puts back the fill over the first `count` pixels, the only ones
// a loader of a file of 3 x count bytes or fewer may have changed.
struct OwnSurface {
    OwnSurface(int width, int height, uint32_t fill = 0);
    void restore(std::size_t count);
    uint32_t fill;
    std::vector<uint32_t> pixels;
    FRAMEBUFFER surface{};
};
// The pixels a raw image of `size` bytes gives a surface of `room` pixels:
// its whole pixels and an incomplete last one.
inline std::size_t raw_pixels(std::size_t size, std::size_t room) {
    const std::size_t given = (size + 2) / 3;
    return given < room ? given : room;
}
// Byte n of `table` is byte n of the input below both sizes and `rest` above
// the input's size.
bool holds_prefix(const uint8_t* table, std::size_t table_size, const uint8_t* data,
                  std::size_t size, uint8_t rest);
// The word a raw image pixel of bytes r, g, b becomes.
inline uint32_t raw_pixel(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | b;
}
// Aborts with a line on standard error when `holds` is false.
void check(bool holds, const char* what);
// Checks what raw_image_load wrote into a surface of `room` pixels from the
// input: its whole pixels are the file's, an incomplete last one keeps its
// bytes and a zero top byte, and the first pixel past them (if the surface
// has one) is still `untouched`. The loader writes its pixels in order, so a
// write past the file shows there first.
void check_raw_written(const uint32_t* pixels, std::size_t room, const uint8_t* data,
                       std::size_t size, uint32_t untouched);
// check_raw_written over a square 32-bit surface of `side` pixels the loader
// filled, allocated zeroed.
void check_raw_loaded(const FRAMEBUFFER& surface, int side, const uint8_t* data, std::size_t size);

} // namespace loader_bench
