// logo_fuzz.cpp: any file as the logo mask: the mask holds the file's first
// 76,800 bytes and zero past a shorter one.
#include <cstdint>
#include <cstring>

#include "act1/logo.h"
#include "loader_bench.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    loader_bench::ready();
    loader_bench::serve("kv9lo3.raw", data, size);
    std::memset(LogoMask, 0x77, sizeof LogoMask); // the loader clears it first
    loader_bench::load(logo_load);
    loader_bench::check(loader_bench::holds_prefix(LogoMask, sizeof LogoMask, data, size, 0),
                        "the mask is the file's first bytes, then zero");
    return 0;
}
