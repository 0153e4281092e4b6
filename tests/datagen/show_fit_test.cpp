// show_fit_test.cpp: the generated fonts against the show's own tables: the
// opening act's rows fit the frame, and the dot strip's order is the show's.
#include <gtest/gtest.h>

#include "act1/act_one.h"
#include "datagen/datagen.h"

const char* show_glyph_order(); // show_order_test.cpp

namespace {

using namespace datagen;

TEST(PropFont, EveryRowOfTheOpeningActFitsTheFrame) {
    const Bytes strip = make_prop_font();
    const std::vector<PropGlyph> glyphs =
        measure_marker_row(&strip[PROP_MARKER_ROW * PROP_STRIP_WIDTH], PROP_STRIP_WIDTH);
    for (const TextRow& row : TextRowTable) {
        int width = 0;
        for (const char* c = row.text; *c; ++c) {
            const int code = static_cast<unsigned char>(*c);
            ASSERT_GE(code, 32) << row.text;
            ASSERT_LT(code - 32, static_cast<int>(glyphs.size())) << row.text;
            width += glyphs[code - 32].width;
        }
        EXPECT_LE(row.x + width, 320) << row.text;
    }
}

TEST(DotFont, GlyphOrderIsTheShows) {
    EXPECT_STREQ(datagen::GLYPH_ORDER, show_glyph_order());
}

} // namespace
