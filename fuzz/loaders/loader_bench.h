// loader_bench.h: what the data file loader fuzz targets share: one emulated
// PC on the default card, bound for the show, over a data folder of its own
// into which each input is written as the file a loader reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "video/surface.h"

namespace loader_bench {

// Makes and binds the machine on first use; its folder goes at exit.
void ready();
// Writes the input as the named file of the data folder.
void put_file(const char* name, const uint8_t* data, std::size_t size);
// Runs a loader; aborts when it ends the program, since every file it reads
// is there.
void load(void (*loader)(void));
// Gives a surface's pixels back to the heap and empties the record.
void release(FRAMEBUFFER* surface);
// A 32-bit surface over pixels of its own, exactly width x height words, so
// that AddressSanitizer sees every write outside it.
struct OwnSurface {
    OwnSurface(int width, int height, uint32_t fill = 0);
    std::vector<uint32_t> pixels;
    FRAMEBUFFER surface{};
};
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
// Checks a square 32-bit surface of `side` pixels that raw_image_load filled
// from the input: its whole pixels are the file's, black past the file, and
// an incomplete last pixel has a zero top byte.
void check_raw_loaded(const FRAMEBUFFER& surface, int side, const uint8_t* data, std::size_t size);

} // namespace loader_bench
