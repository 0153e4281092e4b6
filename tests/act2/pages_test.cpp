// The text pages: loading, composing, drawing, the darkened panel and the
// saturating layer addition.
#include "act2/pages.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "../video/simd_paths.h"
#include "act1/fonts.h"
#include "fixture.h"

namespace {

// Builds one file record: the text padded with spaces, or cut, to 25 characters, then the two
// line-end bytes, 27 in all.
std::string record(const std::string& text25) {
    std::string r = text25;
    r.resize(25, ' ');
    return r + "\r\n";
}

std::string numbered_line(int n) {
    return "LINE " + std::to_string(n);
}

TEST(PagesLoad, RecordsOfTwentySevenBytesWithLineEnds) {
    BoundMachine machine;
    // The lines are cleared first, so bytes the loader leaves alone read as zero. The last record
    // of the file has only 5 bytes and no line end.
    std::memset(TextLines, 0, sizeof TextLines);
    machine.write("txt1.txt", record("ABCDEFGHIJKLMNOPQRSTUVWXY") + record("SECOND") + "SHORT");
    pages_load();
    EXPECT_EQ(std::string(TextLines[0], 25), "ABCDEFGHIJKLMNOPQRSTUVWXY");
    EXPECT_EQ(TextLines[0][25], '\r');
    EXPECT_EQ(TextLines[0][26], '\n');
    // A line has 40 bytes and a record fills 27 of them. The other 13 keep their zeros, which is
    // also what ends the string.
    for (int j = 27; j < 40; j++)
        EXPECT_EQ(TextLines[0][j], 0);
    EXPECT_EQ(std::string(TextLines[1], 6), "SECOND");
    EXPECT_STREQ(TextLines[2], "SHORT"); // a short last record
    for (int n = 3; n < TEXT_LINE_COUNT; n++)
        ASSERT_EQ(TextLines[n][0], 0) << n;
}

TEST(PagesLoad, MoreRecordsThanLinesReadsOnlyTheLines) {
    BoundMachine machine;
    std::string file;
    // 500 records against 456 lines: the 44 left over must not be written past the end of the
    // array.
    for (int n = 0; n < 500; n++)
        file += record(numbered_line(n));
    machine.write("txt1.txt", file);
    pages_load();
    EXPECT_EQ(std::string(TextLines[0], 6), "LINE 0");
    EXPECT_EQ(std::string(TextLines[455], 8), "LINE 455");
    EXPECT_EQ(TextLines[455][27], 0);
}

TEST(PagesLoad, MissingFileLeavesTheLines) {
    BoundMachine machine;
    // Any clearing of the lines before the file is opened would wipe these marks.
    std::memset(TextLines, 'x', sizeof TextLines);
    pages_load();
    EXPECT_EQ(TextLines[0][0], 'x');
    EXPECT_EQ(TextLines[455][39], 'x');
}

void fill_numbered_lines() {
    std::memset(TextLines, 0, sizeof TextLines);
    // The names are at most 8 characters with their zero byte after them, well within the 40 bytes
    // of a line.
    for (int n = 0; n < TEXT_LINE_COUNT; n++)
        std::strcpy(TextLines[n], numbered_line(n).c_str());
}

TEST(PageCompose, FirstAndLastPages) {
    fill_numbered_lines();
    for (int first : {0, 1, 200, PAGE_LAST_POSITION}) {
        // The '#' fill shows that composing writes the whole buffer, so nothing of the previous
        // page can remain.
        std::memset(PageBuffer, '#', sizeof PageBuffer);
        page_compose(first);
        for (int k = 0; k < 10; k++) {
            const std::string want = numbered_line(first + k);
            const char* line = &PageBuffer[40 * k];
            EXPECT_EQ(std::string(line), want) << first << " line " << k;
            // The text's zero byte is copied too, at the index of its length, and spaces follow up
            // to column 39. This is why the check starts one past it.
            for (int j = int(want.size()) + 1; j < 40; j++)
                ASSERT_EQ(line[j], ' ') << first << " line " << k << " column " << j;
        }
        // The ten lines take 400 bytes, and the rest of the buffer is blanked as well.
        for (int i = 400; i < PAGE_BUFFER_SIZE; i++)
            ASSERT_EQ(PageBuffer[i], ' ');
    }
}

TEST(PageCompose, RecordWithLineEndKeepsItsCarriageReturnAndLineFeed) {
    // The record has 27 bytes and the cleared line supplies the zero after them, so the copied
    // string is 27 characters plus its end at column 27.
    std::memset(TextLines, 0, sizeof TextLines);
    std::memcpy(TextLines[0], record("HELLO").data(), 27);
    page_compose(0);
    EXPECT_EQ(PageBuffer[24], ' ');
    EXPECT_EQ(PageBuffer[25], '\r');
    EXPECT_EQ(PageBuffer[26], '\n');
    EXPECT_EQ(PageBuffer[27], '\0');
    EXPECT_EQ(PageBuffer[28], ' ');
    EXPECT_EQ(PageBuffer[40], '\0'); // an empty line: its zero byte, then spaces
    EXPECT_EQ(PageBuffer[41], ' ');
}

TEST(PageCompose, PagesPastTheLinesStayBlank) {
    fill_numbered_lines();
    page_compose(450); // lines 450 to 455, then nothing
    EXPECT_EQ(std::string(&PageBuffer[40 * 5]), numbered_line(455));
    for (int i = 40 * 6; i < PAGE_BUFFER_SIZE; i++)
        ASSERT_EQ(PageBuffer[i], ' ');
    page_compose(-3);
    EXPECT_EQ(PageBuffer[0], ' ');
    EXPECT_EQ(std::string(&PageBuffer[40 * 3]), numbered_line(0));
}

// The fixed font with one glyph, code `code`, solid at its brightest shade.
void font_with_one_glyph(int code) {
    // Shade 0 is the brightest and 7 leaves the layer dark. Glyphs are 8 pixels wide, side by side
    // from code 32 on: 'W' is code 87 and so starts at pixel column 55 x 8 = 440.
    std::memset(FixedFont, 7, sizeof FixedFont);
    for (int r = 0; r < FIXED_FONT_HEIGHT; r++)
        std::memset(&FixedFont[FIXED_FONT_WIDTH * r + 8 * (code - 32)], 0, 8);
}

TEST(PageDraw, CharactersAtTheirCellsColumnsPastTwentyFiveNever) {
    font_with_one_glyph('W');
    TestSurface layer(320, 240);
    // page_draw takes no surface and draws into the global TextLayer, so the test's own surface is
    // put there and the former one is restored at the end.
    const FRAMEBUFFER saved = TextLayer;
    TextLayer = layer.fb;
    std::memset(PageBuffer, 0, sizeof PageBuffer); // zero bytes: blank cells
    PageBuffer[40 * 2 + 3] = 'W';
    // Column 25 is where a loaded record has its carriage return. Columns 0 to 24 are drawn, so
    // the W one column earlier on the last line must appear and this one must not.
    PageBuffer[40 * 2 + 25] = 'W';
    PageBuffer[40 * 9 + 24] = 'W';
    PageBuffer[40 * 10] = 'W'; // beyond the ten lines
    page_draw(20, 12);
    int lit = 0;
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 320; x++) {
            const bool first = x >= 20 + 24 && x < 20 + 32 && y >= 12 + 34 && y < 12 + 49;
            const bool last = x >= 20 + 192 && x < 20 + 200 && y >= 12 + 153 && y < 12 + 168;
            const uint32_t want = first || last ? 0x007F7F7Fu : 0u;
            ASSERT_EQ(layer.at(x, y), want) << x << "," << y;
            lit += want != 0;
        }
    // Counts the pixels as well, so that both glyphs are known to be whole: 2 x 8 x 15 = 240.
    EXPECT_EQ(lit, 2 * 8 * 15);
    TextLayer = saved;
}

TEST(PanelDarken, HalvesAndAddsHalfTheColour) {
    TestSurface s(320, 240, 0x00FFFFFF);
    s.at(50, 50) = 0;
    s.at(51, 50) = 0x00806040;
    // Each byte becomes half of itself plus half of the colour's byte. White gives 127 + 16 = 143
    // (0x8F), and 0x80 gives 64 + 16 = 80 (0x50).
    panel_darken(10, 5, 230, 190, &s.fb, 0x202020);
    EXPECT_EQ(s.at(10, 5), 0x008F8F8Fu); // white: 143 each
    EXPECT_EQ(s.at(229, 189), 0x008F8F8Fu);
    EXPECT_EQ(s.at(50, 50), 0x00101010u); // black: 16 each
    EXPECT_EQ(s.at(51, 50), 0x00504030u);
    // The four pixels just outside the rectangle are untouched: the left and top edges are inside
    // it, the right and bottom ones are not.
    EXPECT_EQ(s.at(9, 5), 0x00FFFFFFu);
    EXPECT_EQ(s.at(230, 5), 0x00FFFFFFu);
    EXPECT_EQ(s.at(10, 4), 0x00FFFFFFu);
    EXPECT_EQ(s.at(10, 190), 0x00FFFFFFu);
    TestSurface top(4, 1, 0xFF000000u);
    panel_darken(0, 0, 1, 1, &top.fb, 0xFF000000u); // the top byte halves as well
    // 127 + 127 = 254. Both halves are rounded down before the sum, so a byte cannot overflow into
    // the next one.
    EXPECT_EQ(top.at(0, 0), 0xFE000000u);
}

TEST(PanelDarken, OddWidthsDarkenExactlyTheirColumns) {
    // Widths 1 to 9 from an odd start leave every small remainder after groups of two, four or
    // eight pixels, which is where a wide store could spill over.
    for (int width = 1; width <= 9; width++) {
        TestSurface s(16, 2, 0x00FEFEFE);
        panel_darken(3, 1, 3 + width, 2, &s.fb, 0x00020406);
        for (int x = 0; x < 16; x++) {
            EXPECT_EQ(s.at(x, 0), 0x00FEFEFEu);
            const bool inside = x >= 3 && x < 3 + width;
            // 0xFE halves to 127, and the colour's bytes 2, 4 and 6 add 1, 2 and 3, so each
            // channel must get its own byte.
            EXPECT_EQ(s.at(x, 1), inside ? 0x00808182u : 0x00FEFEFEu) << width << " " << x;
        }
    }
}

TEST(PanelDarken, EmptyRectanglesChangeNothing) {
    TestSurface s(320, 240, 0x00FFFFFF);
    // The first call has no width and the second no height.
    panel_darken(10, 5, 10, 190, &s.fb, 0x202020);
    panel_darken(10, 5, 230, 5, &s.fb, 0x202020);
    for (uint32_t p : s.pixels)
        ASSERT_EQ(p, 0x00FFFFFFu);
}

TEST(LayerAdd, SaturatesEveryByteTopByteIncluded) {
    TestSurface d(320, 240, 0xC8646400u);
    TestSurface s(320, 240, 0x64640A01u);
    // Each byte is a sum of its own: 200 + 100 stops at 255 and does not carry into its neighbour.
    layer_add(&d.fb, &s.fb);
    for (uint32_t p : d.pixels)
        ASSERT_EQ(p, 0xFFC86E01u); // 200+100, 100+100, 100+10, 0+1
}

TEST(LayerAdd, OddSizedSurfacesAddEveryByte) {
    // Nine pixels are 36 bytes, four more than a 32-byte vector, so the last pixel needs the
    // remainder code. 0x7F + 0x7F = 0xFE shows that bytes are added unsigned.
    TestSurface d(3, 3, 0x80FF7F01u);
    TestSurface s(3, 3, 0x80017F01u);
    layer_add(&d.fb, &s.fb);
    for (uint32_t p : d.pixels)
        ASSERT_EQ(p, 0xFFFFFE02u);
}

TEST(LayerAdd, StopsAtTheEndOfASmallerSource) {
    TestSurface d(320, 240, 0x01010101u);
    TestSurface s(320, 10, 0x01010101u);
    // The source ends after 10 rows. Row 9 is its last and gets the sum, while row 10 keeps its
    // value because there is nothing left to add.
    layer_add(&d.fb, &s.fb);
    EXPECT_EQ(d.at(319, 9), 0x02020202u);
    EXPECT_EQ(d.at(0, 10), 0x01010101u);
}

// The vector path against the plain one, byte for byte, on random pictures
// whose byte counts end inside a vector and with a smaller source.
TEST(LayerAdd, PathsEqualThePlainPath) {
    const int sizes[][4] = {
        {320, 240, 320, 240}, {3, 3, 3, 3}, {9, 7, 9, 7}, {320, 240, 320, 10}, {17, 5, 17, 4}};
    // A fixed seed gives the same pictures in each run, so a failure can be repeated.
    uint32_t state = 5;
    for (const auto& size : sizes) {
        TestSurface d(size[0], size[1]), s(size[2], size[3]);
        for (uint32_t& p : d.pixels)
            p = state = state * 1664525u + 1013904223u;
        for (uint32_t& p : s.pixels)
            p = state = state * 1664525u + 1013904223u;
        auto run = [&](SimdPath path) {
            PathScope scope(path);
            TestSurface out(size[0], size[1]);
            // out.fb holds raw pointers into this vector. The assignment relies on the vector
            // keeping its storage, which it does for a copy of equal size.
            out.pixels = d.pixels;
            layer_add(&out.fb, &s.fb);
            return out.pixels;
        };
        const std::vector<uint32_t> plain = run(SIMD_PLAIN);
        for (SimdPath path : vector_paths())
            ASSERT_EQ(run(path), plain) << simd_name(path) << " " << size[0] << " x " << size[1];
    }
}

// The fused panel and layer pass against panel_darken then layer_add, byte
// for byte, on random pictures: the act's panel, panels touching each edge,
// empty ones, odd widths, a colour with a top byte, and a smaller source.
TEST(PanelLayerAdd, PathsEqualPanelDarkenThenLayerAdd) {
    struct Case {
        int width, height, sourceHeight;
        int x0, y0, x1, y1;
        uint32_t colour;
    };
    const Case cases[] = {
        {320, 240, 240, 10, 5, 230, 190, 0x202020}, {320, 240, 240, 0, 0, 320, 240, 0x00FF80FF},
        {320, 240, 240, 10, 5, 10, 190, 0x202020},  {320, 240, 240, 10, 5, 230, 5, 0x202020},
        {9, 7, 7, 1, 1, 8, 6, 0xFF7F0102},          {17, 5, 5, 9, 0, 17, 5, 0x00030303},
        {17, 5, 5, 0, 2, 3, 3, 0x00030303},         {320, 240, 10, 10, 5, 230, 190, 0x202020}};
    uint32_t state = 9;
    for (const Case& c : cases) {
        TestSurface d(c.width, c.height), s(c.width, c.sourceHeight);
        for (uint32_t& p : d.pixels)
            p = state = state * 1664525u + 1013904223u;
        for (uint32_t& p : s.pixels)
            p = state = state * 1664525u + 1013904223u;
        TestSurface want(c.width, c.height);
        want.pixels = d.pixels;
        {
            // The expected picture comes from the plain path, so a mistake shared by the vector
            // versions of both routines cannot hide.
            PathScope scope(SIMD_PLAIN);
            // The order matters: adding the layer first would halve the text together with the
            // picture behind it.
            panel_darken(c.x0, c.y0, c.x1, c.y1, &want.fb, c.colour);
            layer_add(&want.fb, &s.fb);
        }
        for (SimdPath path : {SIMD_PLAIN, SIMD_SSE2, SIMD_AVX2}) {
            // Skips the paths ranked above the one in use, which relies on the SimdPath values
            // rising from plain to the widest.
            if (path > simd_path())
                continue;
            PathScope scope(path);
            TestSurface out(c.width, c.height);
            out.pixels = d.pixels;
            // Without bounds the pass has to take the whole layer as possibly lit. In the last
            // case the layer ends after 10 rows, yet the panel must be darkened down to row 190.
            panel_layer_add(c.x0, c.y0, c.x1, c.y1, &out.fb, c.colour, &s.fb, nullptr);
            ASSERT_EQ(out.pixels, want.pixels)
                << simd_name(path) << " " << c.width << " x " << c.height << " panel " << c.x0
                << "," << c.y0 << " to " << c.x1 << "," << c.y1;
        }
    }
}

// A layer lit only within a rectangle (its corners lit, so the bounds are
// exactly it): the bounds found, and the pass given them against
// panel_darken then layer_add, on the act's panel. Lit inside the panel,
// across its edges, outside it, at the frame's corners, one pixel lit only
// in its top byte, and nothing lit.
TEST(PanelLayerAdd, LitBoundsLeaveTheRestAsTheWholePassDoes) {
    struct Case {
        int x0, y0, x1, y1; // lit; x0 == x1: none
    };
    const Case cases[] = {{20, 12, 220, 185}, {5, 0, 235, 200},     {250, 200, 320, 240},
                          {0, 0, 1, 1},       {319, 100, 320, 101}, {100, 3, 101, 239},
                          {0, 0, 0, 0}};
    uint32_t state = 31;
    auto next = [&] { return state = state * 1664525u + 1013904223u; };
    for (const Case& c : cases) {
        TestSurface d(320, 240), layer(320, 240);
        for (uint32_t& p : d.pixels)
            p = next();
        // About two thirds of the pixels inside stay zero, so whole runs within the bounds may be
        // dark and must still come out right.
        for (int y = c.y0; y < c.y1; y++)
            for (int x = c.x0; x < c.x1; x++)
                layer.at(x, y) = next() % 3 == 0 ? next() : 0;
        // Random pixels could leave an edge row or column dark and make the true bounds smaller.
        // Lighting the corners fixes them. Where the rectangle is a single pixel, all four stores
        // hit it and the last one stands.
        if (c.x0 < c.x1) {
            layer.at(c.x0, c.y0) = 0x01000000u; // the top byte alone
            layer.at(c.x1 - 1, c.y0) = layer.at(c.x0, c.y1 - 1) = 0x00000001u;
            layer.at(c.x1 - 1, c.y1 - 1) = 0x00FFFFFFu;
        }
        LitBounds lit;
        layer_lit_bounds(&layer.fb, &lit);
        // The right and bottom bounds are one past the last lit pixel, as in the case table. A
        // layer with nothing lit gives four zeros.
        EXPECT_EQ(lit.x0, c.x0);
        EXPECT_EQ(lit.y0, c.y0);
        EXPECT_EQ(lit.x1, c.x1);
        EXPECT_EQ(lit.y1, c.y1);
        TestSurface want(320, 240);
        want.pixels = d.pixels;
        {
            PathScope scope(SIMD_PLAIN);
            panel_darken(10, 5, 230, 190, &want.fb, 0x202020);
            layer_add(&want.fb, &layer.fb);
        }
        for (SimdPath path : {SIMD_PLAIN, SIMD_SSE2, SIMD_AVX2}) {
            if (path > simd_path())
                continue;
            PathScope scope(path);
            TestSurface out(320, 240);
            out.pixels = d.pixels;
            // The bounds limit only where the layer is added. The panel lies partly or wholly
            // outside them in several cases and must be darkened there all the same.
            panel_layer_add(10, 5, 230, 190, &out.fb, 0x202020, &layer.fb, &lit);
            ASSERT_EQ(out.pixels, want.pixels) << simd_name(path) << " lit " << c.x0 << "," << c.y0
                                               << " to " << c.x1 << "," << c.y1;
        }
    }
}

} // namespace
