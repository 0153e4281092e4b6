// dot_strip_fuzz.cpp: any file as the dot-matrix glyph strip: the strip holds
// the file's first 14,848 bytes and zero past a shorter one.
#include <cstdint>
#include <cstring>

#include "act2/dottext.h"
#include "loader_bench.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    loader_bench::ready();
    loader_bench::serve("courier.raw", data, size);
    std::memset(GlyphStrip, 0, sizeof GlyphStrip); // the loader reads over what is there
    loader_bench::load(font_load_strip);
    loader_bench::check(loader_bench::holds_prefix(GlyphStrip, sizeof GlyphStrip, data, size, 0),
                        "the strip is the file's first bytes, then zero");
    return 0;
}
