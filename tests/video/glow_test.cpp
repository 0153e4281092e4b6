// glow_test.cpp: the in-place softening filter on known pictures.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "simd_paths.h"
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

// The vector paths against the plain one, byte for byte: random pictures of
// widths and heights around the vector and band sizes, whole and in bands
// of rows.
struct PathCase {
    int width, height, first, end; // end 0: the whole filter
    uint32_t mask;                 // the random words are and-ed with it
};

class GlowPaths : public ::testing::TestWithParam<PathCase> {};

TEST_P(GlowPaths, EqualThePlainPath) {
    const PathCase& c = GetParam();
    uint32_t state = uint32_t(c.width * 7919 + c.height * 104729 + c.first);
    Picture start(c.width, c.height, 0);
    for (uint32_t& p : start.pixels) {
        state = state * 1664525u + 1013904223u;
        p = (state ^ (state >> 13)) & c.mask;
    }
    auto run = [&](SimdPath path) {
        PathScope scope(path);
        Picture p(c.width, c.height, 0);
        p.pixels = start.pixels;
        if (c.end == 0) {
            glow_filter(&p.surface);
            glow_filter(&p.surface);
        } else {
            glow_filter_rows(c.first, c.end, &p.surface);
        }
        return p.pixels;
    };
    const std::vector<uint32_t> plain = run(SIMD_PLAIN);
    for (SimdPath path : vector_paths())
        ASSERT_EQ(run(path), plain) << simd_name(path);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, GlowPaths,
    ::testing::Values(PathCase{320, 240, 0, 0, 0xFFFFFFFF}, PathCase{320, 240, 8, 40, 0xFFFFFFFF},
                      PathCase{320, 240, 1, 239, 0x00FFFFFF}, PathCase{320, 240, 0, 0, 0xF8F8F8F8},
                      PathCase{3, 20, 0, 0, 0xFFFFFFFF}, PathCase{6, 20, 0, 0, 0xFFFFFFFF},
                      PathCase{320, 3, 0, 0, 0xFFFFFFFF}, PathCase{320, 17, 0, 0, 0xFFFFFFFF},
                      PathCase{320, 18, 0, 0, 0xFFFFFFFF}, PathCase{2, 9, 0, 0, 0xFFFFFFFF},
                      PathCase{12, 13, 0, 0, 0xFFFFFFFF}, PathCase{13, 14, 0, 0, 0xFFFFFFFF},
                      PathCase{14, 15, 0, 0, 0xFFFFFFFF}, PathCase{15, 26, 0, 0, 0xFFFFFFFF},
                      PathCase{9, 20, 0, 0, 0xFFFFFFFF}, PathCase{10, 20, 0, 0, 0xFFFFFFFF},
                      PathCase{11, 19, 0, 0, 0xFFFFFFFF}, PathCase{17, 9, 0, 0, 0xFFFFFFFF},
                      PathCase{18, 10, 0, 0, 0xFFFFFFFF}, PathCase{33, 33, 0, 0, 0xFFFFFFFF},
                      PathCase{40, 30, 3, 12, 0xFFFFFFFF}, PathCase{41, 30, 5, 6, 0xFFFFFFFF},
                      PathCase{64, 4, 0, 0, 0xFFFFFFFF}, PathCase{640, 480, 0, 0, 0xFFFFFFFF}));

// The two passes together against two plain passes, on every path: the same
// bytes, every row handed over once and in order, each one final when it is
// handed over, and a row rewritten then changes no other row.
TEST_P(GlowPaths, TwiceTogetherEqualsTwoPlainPasses) {
    const PathCase& c = GetParam();
    if (c.end != 0)
        return;
    uint32_t state = uint32_t(c.width * 31 + c.height * 7);
    Picture start(c.width, c.height, 0);
    for (uint32_t& p : start.pixels) {
        state = state * 1664525u + 1013904223u;
        p = (state ^ (state >> 13)) & c.mask;
    }
    std::vector<uint32_t> expected;
    {
        PathScope scope(SIMD_PLAIN);
        Picture p(c.width, c.height, 0);
        p.pixels = start.pixels;
        glow_filter(&p.surface);
        glow_filter(&p.surface);
        expected = p.pixels;
    }
    struct Check {
        Picture* picture;
        const std::vector<uint32_t>* expected;
        int next;     // the row the next call must start at
        int notFinal; // rows handed over before they were final
    };
    std::vector<SimdPath> paths = vector_paths();
    paths.insert(paths.begin(), SIMD_PLAIN);
    for (SimdPath path : paths) {
        PathScope scope(path);
        Picture p(c.width, c.height, 0);
        p.pixels = start.pixels;
        Check check{&p, &expected, 0, 0};
        glow_filter_twice(
            &p.surface,
            [](int first, int end, void* context) {
                Check* check = static_cast<Check*>(context);
                EXPECT_EQ(first, check->next);
                EXPECT_LT(first, end);
                const int width = check->picture->surface.XRES;
                for (int y = first; y < end; y++)
                    for (int x = 0; x < width; x++) {
                        uint32_t& pixel = check->picture->at(x, y);
                        check->notFinal += pixel != (*check->expected)[size_t(y) * width + x];
                        pixel ^= 0xA5C3960Fu;
                    }
                check->next = end;
            },
            &check);
        EXPECT_EQ(check.next, c.height) << simd_name(path);
        EXPECT_EQ(check.notFinal, 0) << simd_name(path);
        for (uint32_t& pixel : p.pixels)
            pixel ^= 0xA5C3960Fu;
        ASSERT_EQ(p.pixels, expected) << simd_name(path);
    }
}

// A surface whose rows are further apart than its width goes the plain way
// on every path; the rows between stay as they were.
TEST(GlowPaths, RowsAtAWiderPitchEqualThePlainPath) {
    const int width = 40, height = 24, pitch = 48;
    std::vector<uint32_t> start(size_t(pitch) * height);
    uint32_t state = 99;
    for (uint32_t& p : start) {
        state = state * 1664525u + 1013904223u;
        p = state;
    }
    auto run = [&](SimdPath path) {
        PathScope scope(path);
        std::vector<uint32_t> pixels = start;
        FRAMEBUFFER surface{};
        surface_init(&surface, pixels.data(), width, height, pitch * 4, 16);
        glow_filter(&surface);
        return pixels;
    };
    const std::vector<uint32_t> plain = run(SIMD_PLAIN);
    for (SimdPath path : vector_paths())
        ASSERT_EQ(run(path), plain) << simd_name(path);
}

} // namespace
