// fonts_test.cpp: measuring the proportional strip and drawing both fonts.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "act1/fonts.h"
#include "surface_fixture.h"

namespace {

uint8_t* marker_row() {
    return &PropFont[PROP_MARKER_ROW * PROP_FONT_WIDTH];
}

// A marker row of all non-zero bytes with zeros at the given columns.
void set_markers(std::initializer_list<int> zeros) {
    memset(PropFont, 1, sizeof PropFont);
    for (int c : zeros)
        marker_row()[c] = 0;
}

TEST(PropFontMeasure, PairWalk) {
    set_markers({0, 3, 4, 8, 11, 14});
    // From column 4 the next glyph: 4..8; the closing 0 at 3 is used up.
    prop_font_measure();
    EXPECT_EQ(PropGlyphOffset[32], 0);
    EXPECT_EQ(PropGlyphWidth[32], 3);
    EXPECT_EQ(PropGlyphOffset[33], 4);
    EXPECT_EQ(PropGlyphWidth[33], 4);
    EXPECT_EQ(PropGlyphOffset[34], 11);
    EXPECT_EQ(PropGlyphWidth[34], 3);
    EXPECT_EQ(PropGlyphWidth[35], 0);
    for (int ch = 0; ch < 32; ch++)
        EXPECT_EQ(PropGlyphWidth[ch], 0) << ch;
}

TEST(PropFontMeasure, ClosingZeroIsNeverAStart) {
    set_markers({0, 3, 6, 9});
    prop_font_measure();
    EXPECT_EQ(PropGlyphWidth[32], 3);
    EXPECT_EQ(PropGlyphOffset[33], 6);
    EXPECT_EQ(PropGlyphWidth[33], 3);
}

TEST(PropFontMeasure, UnclosedPairAtTheEndKeepsWidthZero) {
    set_markers({0, 5, 840});
    prop_font_measure();
    EXPECT_EQ(PropGlyphWidth[32], 5);
    EXPECT_EQ(PropGlyphWidth[33], 0);
    // A pair closed in the last column is measured.
    set_markers({830, 841});
    prop_font_measure();
    EXPECT_EQ(PropGlyphOffset[32], 830);
    EXPECT_EQ(PropGlyphWidth[32], 11);
}

TEST(PropFontMeasure, WidthKeptToEightBits) {
    set_markers({2, 302});
    prop_font_measure();
    EXPECT_EQ(PropGlyphOffset[32], 2);
    EXPECT_EQ(PropGlyphWidth[32], 300 & 0xFF);
}

TEST(PropFontMeasure, MoreGlyphsThanCodesStopAtCode255) {
    // 421 one-column glyphs; only codes 32..255 have a place in the tables.
    memset(PropFont, 1, sizeof PropFont);
    memset(marker_row(), 0, PROP_FONT_WIDTH);
    prop_font_measure();
    EXPECT_EQ(PropGlyphOffset[32], 0);
    EXPECT_EQ(PropGlyphWidth[32], 1);
    EXPECT_EQ(PropGlyphOffset[255], 2 * (255 - 32));
    EXPECT_EQ(PropGlyphWidth[255], 1);
}

// A strip where code 33 is a 3-wide glyph with ink in column 1 of rows 0..25
// and a full ink block in row 26, code 34 a 2-wide full block, and no other code
// has a glyph.
class PropDrawTest : public ::testing::Test {
  protected:
    void SetUp() override {
        set_markers({0, 2, 3, 6, 7, 9});
        for (int r = 0; r < PROP_FONT_HEIGHT - 1; r++) {
            PropFont[r * PROP_FONT_WIDTH + 4] = 0; // code 33, column 1
            for (int c = 7; c < 9; c++)
                PropFont[r * PROP_FONT_WIDTH + c] = 0; // code 34, whole glyph
        }
        PropFont[26 * PROP_FONT_WIDTH + 3] = 0; // row 26 is never drawn
        PropFont[26 * PROP_FONT_WIDTH + 5] = 0;
        PropFont[0 * PROP_FONT_WIDTH + 9] = 0; // the column after a glyph is not its own
        prop_font_measure();
        ASSERT_EQ(PropGlyphWidth[32], 2);
        ASSERT_EQ(PropGlyphWidth[33], 3);
        ASSERT_EQ(PropGlyphWidth[34], 2);
        layer.attach(surface, 40, 32, 0x11111111);
    }
    uint32_t at(int x, int y) const { return layer.pixels[y * 40 + x]; }
    TestSurface layer;
    FRAMEBUFFER surface;
};

TEST_F(PropDrawTest, GlyphWritesOnlyItsInk) {
    prop_glyph_draw(5, 2, 33, &surface, 0x00FF0000);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 40; x++)
            ASSERT_EQ(at(x, y), (x == 6 && y >= 2 && y < 28) ? 0x00FF0000u : 0x11111111u)
                << x << "," << y;
}

TEST_F(PropDrawTest, CodeWithoutGlyphIsSkippedWithoutGap) {
    prop_text_draw(3, 1, "!\x01\xC8\"", &surface, 0x00FF0000);
    // '!' at 3..5 (ink at 4), then '"' straight after it at 6..7.
    for (int y = 0; y < 32; y++) {
        for (int x = 0; x < 40; x++) {
            bool ink = y >= 1 && y < 27 && (x == 4 || x == 6 || x == 7);
            ASSERT_EQ(at(x, y), ink ? 0x00FF0000u : 0x11111111u) << x << "," << y;
        }
    }
}

TEST_F(PropDrawTest, SpacesAdvanceAndEmptyTextDrawsNothing) {
    prop_text_draw(0, 0, "", &surface, 0x00FF0000);
    for (uint32_t p : layer.pixels)
        ASSERT_EQ(p, 0x11111111u);
    prop_text_draw(0, 0, " \"", &surface, 0x00FF0000); // space 2 wide, no ink
    EXPECT_EQ(at(1, 0), 0x11111111u);
    EXPECT_EQ(at(2, 0), 0x00FF0000u);
    EXPECT_EQ(at(3, 25), 0x00FF0000u);
    EXPECT_EQ(at(4, 0), 0x11111111u);
}

TEST_F(PropDrawTest, CodesOutsideTheTablesDrawNothing) {
    prop_glyph_draw(0, 0, -1, &surface, 0x00FF0000);
    prop_glyph_draw(0, 0, 256, &surface, 0x00FF0000);
    for (uint32_t p : layer.pixels)
        ASSERT_EQ(p, 0x11111111u);
}

class FixedDrawTest : public ::testing::Test {
  protected:
    void SetUp() override {
        memset(FixedFont, 7, sizeof FixedFont);
        layer.attach(surface, 24, 20, 0x00445566);
    }
    void set_dot(int ch, int k, int r, int d) {
        FixedFont[r * FIXED_FONT_WIDTH + 8 * (ch - 32) + k] = (uint8_t)d;
    }
    uint32_t at(int x, int y) const { return layer.pixels[y * 24 + x]; }
    TestSurface layer;
    FRAMEBUFFER surface;
};

TEST_F(FixedDrawTest, ShadesMaskTheColour) {
    const uint32_t masks[7] = {0x7F7F7F7F, 0x3F3F3F3F, 0x1F1F1F1F, 0x0F0F0F0F,
                               0x07070707, 0x03030303, 0x01010101};
    for (int d = 0; d < 7; d++)
        set_dot('A', d, d, d);
    fixed_glyph_draw(3, 2, 'A', &surface, 0xFFFFFFFF);
    for (int y = 0; y < 20; y++) {
        for (int x = 0; x < 24; x++) {
            int k = x - 3, r = y - 2;
            uint32_t expect = (k == r && k >= 0 && k < 7) ? masks[k] : 0x00445566u;
            ASSERT_EQ(at(x, y), expect) << x << "," << y;
        }
    }
}

TEST_F(FixedDrawTest, PureRedAtTheBrightestShadeIsRed127) {
    set_dot('Z', 7, 14, 0);
    set_dot('Z', 0, 0, 7);
    fixed_glyph_draw(0, 0, 'Z', &surface, 0x00FF0000);
    EXPECT_EQ(at(7, 14), 0x007F0000u);
    EXPECT_EQ(at(0, 0), 0x00445566u);
}

TEST_F(FixedDrawTest, GlyphComesFromItsOwnColumns) {
    set_dot('!', 0, 0, 0); // first column of code 33
    set_dot(' ', 7, 0, 0); // last column of code 32
    set_dot('"', 0, 0, 0); // first column of code 34
    fixed_glyph_draw(0, 0, '!', &surface, 0x00FFFFFF);
    EXPECT_EQ(at(0, 0), 0x007F7F7Fu);
    for (int x = 1; x < 24; x++)
        EXPECT_EQ(at(x, 0), 0x00445566u) << x;
}

TEST_F(FixedDrawTest, CodesOutsideTheStripDrawNothing) {
    memset(FixedFont, 0, sizeof FixedFont); // ink everywhere
    for (int ch : {-1, 0, 31, 91, 97, 127, 255, 256})
        fixed_glyph_draw(0, 0, ch, &surface, 0x00FFFFFF);
    for (uint32_t p : layer.pixels)
        ASSERT_EQ(p, 0x00445566u);
}

TEST_F(FixedDrawTest, BytesAboveSevenAreNoInk) {
    set_dot('B', 0, 0, 8);
    set_dot('B', 1, 0, 255);
    fixed_glyph_draw(0, 0, 'B', &surface, 0x00FFFFFF);
    EXPECT_EQ(at(0, 0), 0x00445566u);
    EXPECT_EQ(at(1, 0), 0x00445566u);
}

} // namespace
