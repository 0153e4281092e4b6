// The sprite-dot text writer: glyph mapping, the scroller, the dot grid, the
// drawing of the dots and the glyph strip loader.
#include "act2/dottext.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "act2/particles.h"
#include "fixture.h"

namespace {

// A strip where glyph g, column c is lit in row (g + c) % 16 only, with the
// byte value g + 1: every fed column tells which glyph and column it is.
void fill_marked_strip() {
    // Clearing first leaves one lit row per column. Glyph 2, column 15 lights row (2 + 15) % 16 =
    // 1 with the value 3. The value is g + 1 and not g, because glyph 0 would otherwise look like
    // an unlit dot.
    std::memset(GlyphStrip, 0, sizeof GlyphStrip);
    for (int g = 0; g < GLYPH_COUNT; g++)
        for (int c = 0; c < GLYPH_SIZE; c++)
            GlyphStrip[GLYPH_STRIP_WIDTH * ((g + c) % 16) + GLYPH_SIZE * g + c] = uint8_t(g + 1);
}

// The column of dots that feeding glyph g, column c gives.
std::string glyph_column_of(int g, int c) {
    // The string is built with its length, so the zero bytes count and a comparison covers all
    // sixteen rows rather than stopping at the first unlit one.
    std::string column(16, '\0');
    column[(g + c) % 16] = char(g + 1);
    return column;
}

// Gathers one column out of the row-major bitmap, 80 bytes to a row, in the form glyph_column_of
// gives, so that the two compare with ==.
std::string bitmap_column(int col) {
    std::string column(16, '\0');
    for (int r = 0; r < 16; r++)
        column[r] = char(TextBitmap[80 * r + col]);
    return column;
}

int glyph_of(char ch) {
    const char* p = std::strchr(GLYPH_ORDER, ch);
    // strchr also finds the terminating zero. Without the test of ch, a zero character would give
    // index 58, one past the last glyph.
    return p && ch ? int(p - GLYPH_ORDER) : GLYPH_BLANK;
}

TEST(GlyphOrder, HoldsTheFiftyEightGlyphs) {
    EXPECT_EQ(std::strlen(GLYPH_ORDER), 58u);
    EXPECT_EQ(GLYPH_ORDER[GLYPH_BLANK], ' ');
}

// The four characters pin the table's order: 'a' is its first entry, '0' follows the 26 letters,
// the blank sits at 45 and '>' is the last of the 58.
TEST(TextMapGlyphs, KnownCharacters) {
    text_map_glyphs("a0 >");
    EXPECT_EQ(text_length, 4);
    EXPECT_EQ(current_char, 0);
    EXPECT_EQ(GlyphIndexTable[0], 0);
    EXPECT_EQ(GlyphIndexTable[1], 26);
    EXPECT_EQ(GlyphIndexTable[2], 45);
    EXPECT_EQ(GlyphIndexTable[3], 57);
}

TEST(TextMapGlyphs, CharactersWithoutGlyphShowBlankWhateverTheTableHeld) {
    // The table is filled with a valid glyph index, so a character that is merely skipped shows up
    // as 7 instead of the blank.
    std::memset(GlyphIndexTable, 7, sizeof GlyphIndexTable);
    // The '~' also ends the hex escape before it: a 'b' straight after \xff would be read as
    // another hex digit. The two bytes above 0x7F check characters that are negative where char is
    // signed.
    const char text[] = "A'/?\"Z\x80\xff~b";
    text_map_glyphs(text);
    EXPECT_EQ(text_length, int(std::strlen(text)));
    for (int i = 0; i < 9; i++)
        EXPECT_EQ(GlyphIndexTable[i], GLYPH_BLANK) << i;
    EXPECT_EQ(GlyphIndexTable[9], 1);
}

// The text is 2345 characters too long. The length is cut along with the table, because the
// scroller wraps at text_length and would otherwise index past the last entry.
TEST(TextMapGlyphs, LongerTextIsCutAtTheTable) {
    const std::string text(GLYPH_INDEX_CAPACITY + 2345, 'c');
    text_map_glyphs(text.c_str());
    EXPECT_EQ(text_length, GLYPH_INDEX_CAPACITY);
    EXPECT_EQ(GlyphIndexTable[GLYPH_INDEX_CAPACITY - 1], 2);
    // The writer wraps within the table.
    fill_marked_strip();
    text_start(text.c_str());
    // Sixteen steps for each table entry make exactly one lap, so character and column both end at
    // 0 again.
    for (int i = 0; i < GLYPH_INDEX_CAPACITY * 16; i++)
        text_scroll_step();
    EXPECT_EQ(current_char, 0);
    EXPECT_EQ(glyph_column, 0);
}

TEST(TextStart, EmptiesTheBitmapAndLoadsTheFirstGlyph) {
    fill_marked_strip();
    std::memset(TextBitmap, 1, sizeof TextBitmap);
    // A column left over from an earlier text must not survive the start, or the first glyph would
    // begin in its middle.
    glyph_column = 9;
    text_start("k!");
    for (uint8_t dot : TextBitmap)
        ASSERT_EQ(dot, 0);
    EXPECT_EQ(glyph_column, 0);
    EXPECT_EQ(current_char, 0);
    // The glyph buffer is a packed 16 x 16 copy, while the strip holds all glyphs side by side: 58
    // x 16 = 928 bytes to a row.
    const int g = glyph_of('k');
    for (int r = 0; r < 16; r++)
        for (int c = 0; c < 16; c++)
            EXPECT_EQ(GlyphBuffer[16 * r + c], GlyphStrip[928 * r + 16 * g + c]);
}

TEST(TextScrollStep, FeedsColumnsAtTheRightAndShiftsLeft) {
    fill_marked_strip();
    const std::string text = "hi, [99] & bye!";
    text_start(text.c_str());
    // The text has 15 characters, so a lap takes 240 steps. 300 steps cover the wrap to the first
    // character and also columns that have left the 80-column bitmap.
    for (int step = 1; step <= 300; step++) {
        text_scroll_step();
        // After `step` steps, column 79 - j shows the column fed at step - j.
        for (int j = 0; j < 80; j++) {
            // For step 20 and j = 0, fed is 20: index 19 / 16 = 1 and column 19 % 16 = 3, the
            // fourth column of 'i'. Values below 1 belong to columns not yet fed, which are blank
            // since text_start.
            const int fed = step - j; // 1-based step number
            std::string want(16, '\0');
            if (fed >= 1) {
                const int index = ((fed - 1) / 16) % int(text.size());
                want = glyph_column_of(glyph_of(text[size_t(index)]), (fed - 1) % 16);
            }
            ASSERT_EQ(bitmap_column(79 - j), want) << "step " << step << " column " << 79 - j;
        }
        // The counters already point at the next column to feed, so after step 16 the column is 0
        // and the character is 1.
        ASSERT_EQ(glyph_column, step % 16);
        ASSERT_EQ(current_char, (step / 16) % int(text.size()));
    }
}

TEST(TextScrollStep, OneCharacterLoopsOnItself) {
    fill_marked_strip();
    text_start("q");
    for (int i = 0; i < 15; i++)
        text_scroll_step();
    EXPECT_EQ(glyph_column, 15);
    // The sixteenth step ends the glyph. With a length of 1 the next character is the same one,
    // and the column starts again at 0.
    text_scroll_step();
    EXPECT_EQ(current_char, 0);
    EXPECT_EQ(glyph_column, 0);
    text_scroll_step();
    EXPECT_EQ(bitmap_column(79), glyph_column_of(glyph_of('q'), 0));
    // The 17th step has put column 0 of the glyph at the right edge. The same column from step 1
    // has moved 16 places left, from 79 to 63.
    EXPECT_EQ(bitmap_column(63), glyph_column_of(glyph_of('q'), 0));
}

TEST(TextScrollStep, EmptyTextFeedsBlankColumnsWithinTheTable) {
    std::memset(GlyphStrip, 0, sizeof GlyphStrip);
    for (int g = 0; g < GLYPH_COUNT; g++) // every glyph lit but the blank one
        if (g != GLYPH_BLANK)
            for (int r = 0; r < 16; r++)
                std::memset(&GlyphStrip[928 * r + 16 * g], 1, 16);
    // Every entry now names glyph 0, which is lit here. An empty text that fed from the leftover
    // table would therefore leave lit dots in the bitmap.
    std::memset(GlyphIndexTable, 0, sizeof GlyphIndexTable);
    text_start("");
    EXPECT_EQ(text_length, 0);
    for (int i = 0; i < 100; i++) {
        text_scroll_step();
        ASSERT_EQ(current_char, 0);
    }
    for (uint8_t dot : TextBitmap)
        ASSERT_EQ(dot, 0);
}

TEST(ActMessage, HasTheFormOfTheShowsMessage) {
    EXPECT_EQ(std::strlen(ActMessage), size_t(ACT_MESSAGE_LENGTH));
    const std::string allowed = "abcdefghijklmnopqrstuvwxyz0123456789 !&,-.[]";
    int outside = 0;
    for (const char* p = ActMessage; *p; p++) {
        // Characters without a glyph are counted and not refused, since text_map_glyphs turns them
        // into blanks. The others must come from the shorter list above, which is narrower than
        // the glyph table.
        if (!std::strchr(GLYPH_ORDER, *p))
            outside++;
        else
            EXPECT_NE(allowed.find(*p), std::string::npos) << "'" << *p << "'";
    }
    EXPECT_EQ(outside, 12);
}

TEST(ActMessage, StartsOverAfterSixteenStepsACharacter) {
    text_start(ActMessage);
    EXPECT_EQ(text_length, 1622);
    // One step short of a full lap: 1622 x 16 - 1 = 25,951 steps, which is character 1621 at
    // column 15. The next step must wrap both.
    for (int i = 0; i < 1622 * 16 - 1; i++)
        text_scroll_step();
    EXPECT_EQ(current_char, 1621);
    EXPECT_EQ(glyph_column, 15);
    text_scroll_step();
    EXPECT_EQ(current_char, 0);
    EXPECT_EQ(glyph_column, 0);
}

// The corners run from top left clockwise. The expected cells fit steps of 1/80 of the width and
// 1/16 of the height: column 1 lies at -5 + 335 / 80 = -0.81, which truncates to 0, and column 79
// at 325.8, short of the corner at 330.
TEST(DotGridBuild, CellsOfTheActsCorners) {
    dot_grid_build(-5, 160, 330, 120, 330, 245, -5, 250);
    struct Case {
        int col, x, y;
    } row0[] = {{0, -5, 160},   {1, 0, 159},    {2, 3, 159},
                {77, 317, 121}, {78, 321, 121}, {79, 325, 120}};
    for (const Case& k : row0) {
        EXPECT_EQ(DotGrid[k.col].x, k.x) << k.col;
        EXPECT_EQ(DotGrid[k.col].y, k.y) << k.col;
    }
    for (int r = 0; r < 16; r++) {
        // The left edge is at -5 and the right one at 330, so in each row the first column and the
        // last two have their centres outside the 320-pixel frame.
        EXPECT_LT(DotGrid[80 * r + 0].x, 0) << r;
        EXPECT_GT(DotGrid[80 * r + 78].x, 319) << r;
        EXPECT_GT(DotGrid[80 * r + 79].x, 319) << r;
        for (int col = 0; col < 80; col++) {
            EXPECT_EQ(DotGrid[80 * r + col].sprite, 0);
            EXPECT_EQ(DotGrid[80 * r + col].half, 5);
        }
    }
    // Row 15 starts at y = 160 + 90 x 15 / 16 = 244.4 on the left and slopes up towards 237.2.
    // Column 48 is at 240.06, still below the frame, and column 49 at 239.97, which truncates to
    // 239.
    for (int col = 1; col <= 48; col++)
        EXPECT_GT(DotGrid[80 * 15 + col].y, 239) << col;
    EXPECT_LE(DotGrid[80 * 15 + 49].y, 239);
}

// Sprite 0 is a 64 x 64 sprite of one colour while this lives.
struct DotSprite {
    TestSurface sprite;
    // The member initialiser runs before the constructor body, so this keeps the slot as it was
    // before the test sprite goes in.
    FRAMEBUFFER saved = SpriteSet[0];
    explicit DotSprite(uint32_t fill) : sprite(64, 64, fill) { SpriteSet[0] = sprite.fb; }
    // The body runs before the members are destroyed, so the slot stops pointing at the sprite's
    // pixels before they are freed.
    ~DotSprite() { SpriteSet[0] = saved; }
    // A copy would put the saved slot back when it dies, while the first object still needs its
    // sprite there.
    DotSprite(const DotSprite&) = delete;
    DotSprite& operator=(const DotSprite&) = delete;
};

// Every cell off the frame and unlit.
void clear_dots() {
    // A centre at -100 is off the frame, so a cell that a test lights without placing it draws
    // nothing.
    for (int k = 0; k < DOT_CELLS; k++)
        DotGrid[k] = DotCell{-100, -100, 0, 5};
    std::memset(TextBitmap, 0, sizeof TextBitmap);
}

TEST(TextDrawDots, DrawsLitDotsOnTheFrameButNeverDotZero) {
    DotSprite dots(0x00000010);
    clear_dots();
    DotGrid[0] = DotCell{100, 100, 0, 5}; // on the frame, but dot 0
    TextBitmap[0] = 1;
    DotGrid[1] = DotCell{50, 60, 0, 5};
    TextBitmap[1] = 1;
    DotGrid[2] = DotCell{-1, 60, 0, 5}; // centre off the frame: skipped whole
    TextBitmap[2] = 1;
    DotGrid[3] = DotCell{200, 240, 0, 5};
    TextBitmap[3] = 1;
    DotGrid[4] = DotCell{319, 239, 0, 5}; // the last on-frame centre
    TextBitmap[4] = 1;
    DotGrid[5] = DotCell{150, 150, 0, 5}; // not lit
    TestSurface got(320, 240);
    text_draw_dots(&got.fb);
    TestSurface want(320, 240);
    // The rectangle is the centre (50, 60) less and plus the half size of 5. Comparing whole
    // pictures also shows that the skipped dots left no pixel behind.
    sprite_blit_add(&dots.sprite.fb, 45, 55, 55, 65, &want.fb);
    // This dot reaches past the right and bottom edges. Only its centre decides whether it is
    // drawn, and the blit keeps the part on the frame.
    sprite_blit_add(&dots.sprite.fb, 314, 234, 324, 244, &want.fb);
    EXPECT_EQ(got.pixels, want.pixels);
    EXPECT_EQ(got.at(45, 55), 0x10u);
    EXPECT_EQ(got.at(54, 64), 0x10u);
    // The right edge is exclusive: the dot covers columns 45 to 54.
    EXPECT_EQ(got.at(55, 55), 0u);
}

// Each pass draws the sprite as it is then: one whose pixels changed since
// the last pass is drawn anew, not as it was.
TEST(TextDrawDots, EachPassDrawsTheSpriteAsItIsThen) {
    DotSprite dots(0x00000010);
    clear_dots();
    DotGrid[1] = DotCell{50, 60, 0, 5};
    TextBitmap[1] = 1;
    DotGrid[2] = DotCell{90, 60, 0, 5};
    TextBitmap[2] = 1;
    TestSurface got(320, 240);
    text_draw_dots(&got.fb);
    EXPECT_EQ(got.at(50, 60), 0x10u);
    // The pixels change in place while the sprite's address and size stay the same, so a copy kept
    // from the first pass could not be told stale by those.
    std::fill(dots.sprite.pixels.begin(), dots.sprite.pixels.end(), 0x00000200u);
    text_draw_dots(&got.fb);
    // The second pass adds onto the first: 0x10 + 0x200.
    EXPECT_EQ(got.at(50, 60), 0x210u);
    EXPECT_EQ(got.at(90, 60), 0x210u);
}

TEST(TextDrawDots, NothingRightAfterStartAndOneColumnAfterAStep) {
    DotSprite dots(0x00000001);
    for (int k = 0; k < DOT_CELLS; k++) // every cell on the frame, column by column
        DotGrid[k] = DotCell{10 + 3 * (k % 80), 10 + 12 * (k / 80), 0, 1};
    std::memset(GlyphStrip, 1, sizeof GlyphStrip);
    text_start("m");
    TestSurface got(320, 240);
    text_draw_dots(&got.fb);
    for (uint32_t p : got.pixels)
        ASSERT_EQ(p, 0u);
    text_scroll_step();
    text_draw_dots(&got.fb);
    int lit = 0;
    for (uint32_t p : got.pixels)
        lit += p != 0;
    EXPECT_EQ(lit, 16 * 4); // column 79 only: per row one span-3 blit of 2 x 2 pixels
}

TEST(FontLoadStrip, MissingShortAndLongFiles) {
    BoundMachine machine;
    // A marker value that none of the files below contain shows which bytes a load has written.
    std::memset(GlyphStrip, 0x5A, sizeof GlyphStrip);
    font_load_strip();
    for (uint8_t b : GlyphStrip)
        ASSERT_EQ(b, 0x5A) << "a missing file leaves the strip as it was";

    machine.write("courier.raw", std::string(100, '\x01'));
    font_load_strip();
    EXPECT_EQ(GlyphStrip[99], 1);
    EXPECT_EQ(GlyphStrip[100], 0x5A);

    std::string big(sizeof GlyphStrip + 4096, '\x02');
    // The file is 4096 bytes longer than the strip. The marked byte is the last one that fits, so
    // finding it at the end shows that the load fills the strip and starts at the file's first
    // byte.
    big[sizeof GlyphStrip - 1] = '\x03';
    machine.write("courier.raw", big);
    font_load_strip();
    EXPECT_EQ(GlyphStrip[0], 2);
    EXPECT_EQ(GlyphStrip[sizeof GlyphStrip - 1], 3);
}

} // namespace
