// loader_bench.cpp: the machine of the loader fuzz targets.
#include "loader_bench.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "machine/card.h"
#include "machine/machine.h"
#include "platform/pc.h"
#include "platform/pc_host.h"

namespace loader_bench {

namespace {

// Keeps one emulated PC for the life of the process, along with the checks the loader fuzz targets
// share. A target calls ready(), hands its input to serve() under a file name, runs the loader
// through load(), and then compares the loader's buffers with that same input. Global buffers keep
// their contents from one input to the next unless a target resets or releases them. A broken
// check prints one line and aborts, which is what the fuzzer records as a crash.
struct Bench {
    Bench() {
        machine::ProfileResult profile = machine::load_card_profile("default", AFTERGLOW_CARDS_DIR);
        if (!profile.card) {
            std::fprintf(stderr, "%s\n", profile.error.c_str());
            std::abort();
        }
        machine::Machine::Config config;
        config.card = *profile.card;
        pc = std::make_unique<machine::Machine>(std::move(config));
        pc_bind(pc.get());
    }
    // Unbinds before destroying, so the bound pointer never refers to a machine that is gone.
    ~Bench() {
        pc_bind(nullptr);
        pc.reset();
    }
    std::unique_ptr<machine::Machine> pc;
};

Bench& bench() {
    // Built on the first call, whichever function makes it, and destroyed at process exit.
    static Bench instance;
    return instance;
}

} // namespace

void ready() {
    bench();
}

void serve(const char* name, const uint8_t* data, std::size_t size) {
    // The vector is a copy, so the served file does not depend on the fuzzer's buffer.
    bench().pc->serve_file(name, std::vector<uint8_t>(data, data + size));
}

void load(void (*loader)(void)) {
    try {
        loader();
    } catch (const machine::ProgramEnd& end) {
        std::fprintf(stderr, "the loader ended the program with status %d\n", end.status);
        std::abort();
    }
}

void release(FRAMEBUFFER* surface) {
    if (surface->data32 != nullptr)
        pc_free(surface->data32);
    // Zeroing the record leaves data32 null, so a second release frees nothing and a test for null
    // sees the surface as unallocated.
    std::memset(surface, 0, sizeof *surface);
}

OwnSurface::OwnSurface(int width, int height, uint32_t fill)
    : fill(fill), pixels(static_cast<std::size_t>(width) * height, fill) {
    // The surface points into `pixels`, so that vector must never be resized; the row length is in
    // bytes, four per pixel.
    surface_init(&surface, pixels.data(), width, height, width * 4, PIXEL_32BPP);
}

void OwnSurface::restore(std::size_t count) {
    std::fill_n(pixels.begin(), count < pixels.size() ? count : pixels.size(), fill);
}

bool holds_prefix(const uint8_t* table, std::size_t table_size, const uint8_t* data,
                  std::size_t size, uint8_t rest) {
    // With 10 bytes of input and a table of 14,848, 10 bytes are compared with the input and
    // 14,838 with the block: three full blocks of 4096, then 2,550 bytes. An empty input skips the
    // first memcmp, since `data` may then be null.
    const std::size_t read = size < table_size ? size : table_size;
    if (read > 0 && std::memcmp(table, data, read) != 0)
        return false;
    // The rest against a block of `rest` bytes, a block at a time.
    static uint8_t block[4096];
    // The block is filled with a single value at a time, so its first byte speaks for all of it;
    // it starts zeroed, so a `rest` of 0 needs no fill.
    if (block[0] != rest)
        std::memset(block, rest, sizeof block);
    for (std::size_t n = read; n < table_size; n += sizeof block) {
        const std::size_t part = std::min(sizeof block, table_size - n);
        if (std::memcmp(table + n, block, part) != 0)
            return false;
    }
    return true;
}

void check(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

namespace {

// Whether the first `whole` pixels are the file's. The reads lie inside both
// buffers by the caller's bounds, so AddressSanitizer is left out of the loop
// (and the loop's words are compared without a branch): it is as long as the
// loader's own.
__attribute__((no_sanitize("address"))) bool
whole_pixels_match(const uint32_t* pixels, const uint8_t* data, std::size_t whole) {
    uint32_t differ = 0;
    for (std::size_t i = 0; i < whole; i++) // raw_pixel, written out: it is not inlined here
        differ |= pixels[i] ^
                  (uint32_t(data[3 * i]) << 16 | uint32_t(data[3 * i + 1]) << 8 | data[3 * i + 2]);
    return differ == 0;
}

} // namespace

void check_raw_written(const uint32_t* pixels, std::size_t room, const uint8_t* data,
                       std::size_t size, uint32_t untouched) {
    // For a 33 x 17 surface (561 pixels) and 100 bytes, `whole` is 33, byte 99 becomes the red of
    // pixel 33, and pixel 34 must still be `untouched`.
    const std::size_t whole = size / 3 < room ? size / 3 : room;
    check(whole_pixels_match(pixels, data, whole),
          "a whole pixel is the file's red, green and blue");
    std::size_t next = whole;
    if (whole < room && size % 3 != 0) {
        const uint32_t pixel = pixels[whole];
        const uint8_t* rgb = data + 3 * whole;
        check(pixel == raw_pixel(rgb[0], size % 3 == 2 ? rgb[1] : 0, 0),
              "an incomplete pixel keeps its bytes, the missing ones 0, and a zero top byte");
        next++;
    }
    if (next < room)
        check(pixels[next] == untouched, "no pixel past the file changes");
}

void check_raw_loaded(const FRAMEBUFFER& surface, int side, const uint8_t* data, std::size_t size) {
    check(surface.data32 != nullptr && surface.XRES == side && surface.YRES == side &&
              surface.mode == PIXEL_32BPP,
          "the surface is square, of its side, 32-bit");
    check_raw_written(surface.data32, static_cast<std::size_t>(side) * side, data, size, 0);
}

} // namespace loader_bench
