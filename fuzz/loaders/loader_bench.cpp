// loader_bench.cpp: the machine and data folder of the loader fuzz targets.
#include "loader_bench.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <unistd.h>

#include "machine/card.h"
#include "machine/machine.h"
#include "platform/pc.h"
#include "platform/pc_host.h"

namespace loader_bench {

namespace {

namespace fs = std::filesystem;

struct Bench {
    Bench() {
        folder = fs::temp_directory_path() / ("afterglow-loader-fuzz-" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        machine::ProfileResult profile = machine::load_card_profile("default", AFTERGLOW_CARDS_DIR);
        if (!profile.card) {
            std::fprintf(stderr, "%s\n", profile.error.c_str());
            std::abort();
        }
        machine::Machine::Config config;
        config.card = *profile.card;
        config.data_dir = folder;
        pc = std::make_unique<machine::Machine>(std::move(config));
        pc_bind(pc.get());
    }
    ~Bench() {
        pc_bind(nullptr);
        pc.reset();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    fs::path folder;
    std::unique_ptr<machine::Machine> pc;
};

Bench& bench() {
    static Bench instance;
    return instance;
}

} // namespace

void ready() {
    bench();
}

void put_file(const char* name, const uint8_t* data, std::size_t size) {
    const fs::path path = bench().folder / name;
    FILE* file = std::fopen(path.c_str(), "wb");
    check(file != nullptr, "the data folder takes the input");
    if (size > 0)
        check(std::fwrite(data, 1, size, file) == size, "the input is written whole");
    std::fclose(file);
}

void load(void (*loader)(void)) {
    ready();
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
    std::memset(surface, 0, sizeof *surface);
}

OwnSurface::OwnSurface(int width, int height, uint32_t fill)
    : pixels(static_cast<std::size_t>(width) * height, fill) {
    surface_init(&surface, pixels.data(), width, height, width * 4, PIXEL_32BPP);
}

bool holds_prefix(const uint8_t* table, std::size_t table_size, const uint8_t* data,
                  std::size_t size, uint8_t rest) {
    const std::size_t read = size < table_size ? size : table_size;
    if (read > 0 && std::memcmp(table, data, read) != 0)
        return false;
    for (std::size_t n = read; n < table_size; n++)
        if (table[n] != rest)
            return false;
    return true;
}

void check(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

void check_raw_loaded(const FRAMEBUFFER& surface, int side, const uint8_t* data, std::size_t size) {
    check(surface.data32 != nullptr && surface.XRES == side && surface.YRES == side &&
              surface.mode == PIXEL_32BPP,
          "the surface is square, of its side, 32-bit");
    const std::size_t whole = size / 3;
    for (std::size_t i = 0; i < static_cast<std::size_t>(side) * side; i++) {
        const uint32_t pixel = surface.data32[i];
        if (i < whole)
            check(pixel == raw_pixel(data[3 * i], data[3 * i + 1], data[3 * i + 2]),
                  "a pixel is the file's red, green and blue");
        else if (i > whole || size % 3 == 0)
            check(pixel == 0, "the surface is black past its file");
        else
            check((pixel >> 24) == 0, "an incomplete pixel has a zero top byte");
    }
}

} // namespace loader_bench
