// glow_test.cpp: the in-place softening filter on known pictures.
#include <gtest/gtest.h>

#include <vector>

#include "video/glow.h"

namespace {

struct Picture {
    Picture(int width, int height, uint32_t fill)
        : pixels(static_cast<size_t>(width) * height, fill) {
        surface_init(&surface, pixels.data(), width, height, width * 4, 16);
    }
    uint32_t& at(int x, int y) { return pixels[static_cast<size_t>(y) * surface.XRES + x]; }
    std::vector<uint32_t> pixels;
    FRAMEBUFFER surface{};
};

uint32_t grey(uint32_t v) {
    return v * 0x010101u;
}

TEST(Glow, SingleWhitePixelSpreadsRightAndDown) {
    Picture p(7, 7, 0);
    p.at(3, 3) = 0x00FFFFFF;
    glow_filter(&p.surface);
    std::vector<uint32_t> expected(49, 0);
    auto set = [&](int x, int y, uint32_t v) { expected[y * 7 + x] = grey(v); };
    set(2, 3, 0x1F);
    set(3, 2, 0x1F);
    set(3, 3, 0x84);
    set(4, 3, 0x10);
    set(3, 4, 0x10);
    set(4, 4, 0x04);
    set(4, 2, 0x03);
    set(2, 4, 0x03);
    set(5, 3, 0x02);
    set(3, 5, 0x02);
    for (int y = 0; y < 7; y++)
        for (int x = 0; x < 7; x++)
            EXPECT_EQ(p.at(x, y), expected[y * 7 + x]) << "(" << x << ", " << y << ")";
}

struct FillCase {
    uint32_t fill;
    uint32_t inside;
};

class GlowFill : public ::testing::TestWithParam<FillCase> {};

TEST_P(GlowFill, InsideChangesBorderStays) {
    const FillCase& c = GetParam();
    Picture p(12, 9, c.fill);
    glow_filter(&p.surface);
    for (int y = 0; y < 9; y++)
        for (int x = 0; x < 12; x++) {
            bool border = x == 0 || y == 0 || x == 11 || y == 8;
            ASSERT_EQ(p.at(x, y), border ? c.fill : c.inside) << "(" << x << ", " << y << ")";
        }
}

INSTANTIATE_TEST_SUITE_P(Fills, GlowFill,
                         ::testing::Values(FillCase{grey(128), grey(128)},
                                           FillCase{grey(255), grey(250)}, FillCase{0, 0},
                                           // channels apart: no carry from one byte to the next
                                           FillCase{0x00FF0000, 0x00FA0000},
                                           FillCase{0x000000FF, 0x000000FA}));

TEST(Glow, SmallerThanThreeByThreeIsUnchanged) {
    for (auto [w, h] : {std::pair{2, 5}, std::pair{5, 2}, std::pair{1, 1}, std::pair{2, 2}}) {
        Picture p(w, h, 0x00FFFFFF);
        p.at(0, 0) = 0;
        std::vector<uint32_t> before = p.pixels;
        glow_filter(&p.surface);
        EXPECT_EQ(p.pixels, before) << w << " x " << h;
    }
}

TEST(GlowRows, FirstEqualsEndChangesNothing) {
    Picture p(8, 8, 0x00FFFFFF);
    std::vector<uint32_t> before = p.pixels;
    glow_filter_rows(4, 4, &p.surface);
    EXPECT_EQ(p.pixels, before);
}

TEST(GlowRows, OnlyTheBandIsWritten) {
    Picture p(10, 12, 0x00FFFFFF);
    glow_filter_rows(3, 6, &p.surface);
    for (int y = 0; y < 12; y++)
        for (int x = 0; x < 10; x++) {
            bool inside = y >= 3 && y < 6 && x >= 1 && x <= 8;
            ASSERT_EQ(p.at(x, y), inside ? grey(250) : grey(255)) << "(" << x << ", " << y << ")";
        }
}

TEST(GlowRows, EdgeRowsReadTheirNeighboursOutsideTheBand) {
    // A white row just above the band and one just below feed the band's edge
    // rows; the rows themselves stay as they were.
    Picture p(5, 6, 0);
    for (int x = 0; x < 5; x++) {
        p.at(x, 1) = 0x00FFFFFF;
        p.at(x, 4) = 0x00FFFFFF;
    }
    glow_filter_rows(2, 4, &p.surface);
    for (int x = 0; x < 5; x++) {
        EXPECT_EQ(p.at(x, 1), 0x00FFFFFFu);
        EXPECT_EQ(p.at(x, 4), 0x00FFFFFFu);
    }
    // row 2: white above gives (0xFF & 0xF8) >> 3 = 0x1F; the filtered left
    // neighbour adds (0x1F & 0xF8) >> 3 = 3, then (0x22 & 0xF8) >> 3 = 4
    EXPECT_EQ(p.at(1, 2), grey(0x1F));
    EXPECT_EQ(p.at(2, 2), grey(0x22));
    EXPECT_EQ(p.at(3, 2), grey(0x23));
    // row 3: white below (0x1F) plus the filtered row above
    EXPECT_EQ(p.at(1, 3), grey(0x1F + 0x03));
    EXPECT_EQ(p.at(0, 2), 0u); // column 0 is never written
    EXPECT_EQ(p.at(4, 3), 0u); // nor the last column
}

} // namespace
