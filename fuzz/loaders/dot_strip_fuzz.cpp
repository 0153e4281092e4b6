// dot_strip_fuzz.cpp: any file as the dot-matrix glyph strip: the strip holds
// the file's first 14,848 bytes and zero past a shorter one, and the second
// act's message scrolls through it glyph by glyph, each glyph copied from its
// place in the strip, with every lit dot drawn onto a frame of the blit's
// size.
#include <cstdint>
#include <cstring>
#include <vector>

#include "act1/fonts.h"
#include "act2/act_two.h"
#include "act2/dottext.h"
#include "act2/particles.h"
#include "loader_bench.h"
#include "video/surface.h"

namespace {

void check_glyph_buffer() {
    const int g = GlyphIndexTable[current_char];
    loader_bench::check(g < GLYPH_COUNT, "a character maps to a glyph of the strip");
    for (int r = 0; r < GLYPH_SIZE; r++)
        loader_bench::check(std::memcmp(&GlyphBuffer[GLYPH_SIZE * r],
                                        &GlyphStrip[GLYPH_STRIP_WIDTH * r + GLYPH_SIZE * g],
                                        GLYPH_SIZE) == 0,
                            "the glyph on its way in is its place in the strip");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    loader_bench::ready();
    loader_bench::put_file("courier.raw", data, size);
    std::memset(GlyphStrip, 0, sizeof GlyphStrip);
    loader_bench::load(font_load_strip);
    loader_bench::check(loader_bench::holds_prefix(GlyphStrip, sizeof GlyphStrip, data, size, 0),
                        "the strip is the file's first bytes, then zero");

    // The act's start over surfaces of their own: its dot grid, its message
    // and its page layer; then a few glyphs' worth of scrolling.
    loader_bench::OwnSurface layer(320, 240);
    loader_bench::OwnSurface frame(BLIT_FRAME_WIDTH, BLIT_FRAME_HEIGHT);
    static std::vector<loader_bench::OwnSurface> sprites = [] {
        std::vector<loader_bench::OwnSurface> made;
        made.reserve(SPRITE_COUNT);
        for (int i = 0; i < SPRITE_COUNT; i++)
            made.emplace_back(SPRITE_SIZE, SPRITE_SIZE, 0x00102040u);
        return made;
    }();
    FRAMEBUFFER saved_sprites[SPRITE_COUNT];
    for (int i = 0; i < SPRITE_COUNT; i++) {
        saved_sprites[i] = SpriteSet[i];
        SpriteSet[i] = sprites[i].surface;
    }
    const FRAMEBUFFER saved_layer = TextLayer;
    TextLayer = layer.surface;
    ActTwoState act;
    act_two_start(&act);
    for (int step = 0; step < 3 * GLYPH_SIZE; step++) {
        check_glyph_buffer();
        text_scroll_step();
    }
    text_draw_dots(&frame.surface);
    TextLayer = saved_layer;
    for (int i = 0; i < SPRITE_COUNT; i++)
        SpriteSet[i] = saved_sprites[i];
    return 0;
}
