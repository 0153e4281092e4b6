// logo_fuzz.cpp: any file as the logo mask: the mask holds the file's first
// 76,800 bytes and zero past a shorter one, and the logo painter sets exactly
// the pixels under it.
#include <cstdint>
#include <cstring>

#include "act1/logo.h"
#include "loader_bench.h"
#include "video/surface.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    loader_bench::ready();
    loader_bench::put_file("kv9lo3.raw", data, size);
    std::memset(LogoMask, 0x77, sizeof LogoMask); // the loader clears it first
    loader_bench::load(logo_load);
    loader_bench::check(loader_bench::holds_prefix(LogoMask, sizeof LogoMask, data, size, 0),
                        "the mask is the file's first bytes, then zero");

    constexpr uint32_t kBackground = 0x00123456u, kLogo = 0x00000040u;
    loader_bench::OwnSurface back(LOGO_WIDTH, LOGO_HEIGHT, kBackground);
    const FRAMEBUFFER saved = backSurface;
    backSurface = back.surface;
    logo_paint(kLogo);
    backSurface = saved;
    for (std::size_t i = 0; i < back.pixels.size(); i++)
        loader_bench::check(back.pixels[i] == (LogoMask[i] != 0 ? kLogo : kBackground),
                            "the logo colour lies exactly under the mask");
    return 0;
}
