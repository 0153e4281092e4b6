// ramps_test.cpp: the black and white ramps, the fades and the text band.
#include <gtest/gtest.h>

#include <vector>

#include "../video/simd_paths.h"
#include "act1/ramps.h"
#include "surface_fixture.h"

namespace {

// The checks run in three stages: the two lookup tables are read directly, then the functions that
// apply them and the band addition run on small surfaces, then each vector path is compared with
// the plain path on the same input. Both tables hold one byte per pair of channel value and level,
// at index v * 128 + level. They are shared globals that ramps_build fills before a suite's first
// test, and the tests only read them. Surfaces belong to the single test or run that attaches
// them.
class RampsTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ramps_build(); }
};

// One row of expectations: channel value v in 0..255, level in 0..127, and the byte each table
// holds for that pair. The black column is v * level / 128 cut to a whole number: 255 at 127 gives
// 32385 / 128, so 253, and 1 at 127 gives 0.
struct RampCase {
    int v, level, black, white;
};

TEST_F(RampsTest, TableOfValues) {
    const RampCase cases[] = {
        {0, 0, 0, 2},     {0, 1, 0, 4},     {0, 64, 0, 130},     {0, 127, 0, 255},
        {64, 0, 0, 66},   {64, 1, 0, 67},   {64, 64, 32, 161},   {64, 127, 63, 255},
        {128, 0, 0, 129}, {128, 1, 1, 130}, {128, 64, 64, 193},  {128, 127, 127, 255},
        {255, 0, 0, 255}, {255, 1, 1, 255}, {255, 64, 127, 255}, {255, 127, 253, 255},
        {1, 127, 0, 255},
    };
    for (const RampCase& c : cases) {
        EXPECT_EQ(BlackRamp[c.v * 128 + c.level], c.black) << c.v << " at " << c.level;
        EXPECT_EQ(WhiteRamp[c.v * 128 + c.level], c.white) << c.v << " at " << c.level;
    }
}

// FNV-1a 64 of a whole table, as the trace hashes pictures.
uint64_t table_hash(const uint8_t* table) {
    // The multiplier is odd, so each step maps different hashes to different hashes modulo 2^64. A
    // single changed byte therefore always changes the result, though the hash cannot tell which
    // entry it was.
    uint64_t hash = 0xcbf29ce484222325ull;
    for (int i = 0; i < 256 * RAMP_LEVELS; i++)
        hash = (hash ^ table[i]) * 0x100000001b3ull;
    return hash;
}

// Every entry of both tables, as a run whose golden frames and traces pass
// built them.
TEST_F(RampsTest, WholeTablesAsTheTrustedRunBuiltThem) {
    EXPECT_EQ(table_hash(BlackRamp), 0x0a3df0d28c9858c5ull);
    EXPECT_EQ(table_hash(WhiteRamp), 0x2e7fee1a0595f1b5ull);
}

// What a fade must do whatever its arithmetic: toward black it never
// brightens and toward white it never darkens, each step of level and of
// value moves the same way, black's level 0 is black and white's level 127
// is white, and the other ends leave a value within 2 of itself.
TEST_F(RampsTest, FadesMoveOneWayBetweenTheirEnds) {
    for (int v = 0; v < 256; v++) {
        for (int level = 0; level < 128; level++) {
            const int black = BlackRamp[v * 128 + level], white = WhiteRamp[v * 128 + level];
            // ASSERT rather than EXPECT inside the loops: the first bad entry ends the test
            // instead of printing up to 32768 of them.
            ASSERT_LE(black, v) << v << " at " << level;
            ASSERT_GE(white, v) << v << " at " << level;
            // Level 0 has no lower neighbour. The index below it belongs to value v - 1 at level
            // 127, or lies before the table when v is 0.
            if (level > 0) {
                ASSERT_GE(black, BlackRamp[v * 128 + level - 1]) << v << " at " << level;
                ASSERT_GE(white, WhiteRamp[v * 128 + level - 1]) << v << " at " << level;
            }
            if (v > 0) {
                ASSERT_GE(black, BlackRamp[(v - 1) * 128 + level]) << v << " at " << level;
                ASSERT_GE(white, WhiteRamp[(v - 1) * 128 + level]) << v << " at " << level;
            }
        }
        EXPECT_EQ(BlackRamp[v * 128], 0) << v;
        EXPECT_EQ(WhiteRamp[v * 128 + 127], 255) << v;
        // The tolerance of 2 is used in full: 255 at black level 127 gives 253, and 0 at white
        // level 0 gives 2.
        EXPECT_GE(BlackRamp[v * 128 + 127], v - 2) << v;
        EXPECT_LE(WhiteRamp[v * 128], v + 2) << v;
    }
}

TEST_F(RampsTest, BlackLevelZeroKeepsTheTopByte) {
    TestSurface s;
    FRAMEBUFFER f;
    s.attach(f, 7, 5, 0xA5FFFFFF);
    // One pixel with a different top byte shows that the byte is kept pixel by pixel, not set to
    // one value for the surface.
    s.pixels[3] = 0x12345678;
    ramp_black_apply(&f, 0, &f);
    for (size_t i = 0; i < s.pixels.size(); i++)
        EXPECT_EQ(s.pixels[i], i == 3 ? 0x12000000u : 0xA5000000u);
}

TEST_F(RampsTest, WhiteLevel127TurnsEverythingWhite) {
    TestSurface s;
    FRAMEBUFFER f;
    s.attach(f, 7, 5, 0x00000000);
    s.pixels[4] = 0x7F102030;
    ramp_white_apply(&f, 127, &f);
    for (size_t i = 0; i < s.pixels.size(); i++)
        EXPECT_EQ(s.pixels[i], i == 4 ? 0x7FFFFFFFu : 0x00FFFFFFu);
}

TEST_F(RampsTest, RepeatedBlack127DarkensStepByStep) {
    TestSurface s;
    FRAMEBUFFER f;
    // Level 127 still darkens: 255 goes to 253, then 253 * 127 / 128 gives 251. The 1 in the
    // middle byte drops to 0 at the first pass and stays there.
    s.attach(f, 4, 4, 0x00FF01FF);
    ramp_black_apply(&f, 127, &f);
    EXPECT_EQ(s.pixels[0], 0x00FD00FDu);
    ramp_black_apply(&f, 127, &f);
    EXPECT_EQ(s.pixels[15], 0x00FB00FBu);
}

TEST_F(RampsTest, EachChannelGoesThroughTheTableOnItsOwn) {
    TestSurface from, to;
    FRAMEBUFFER source, destination;
    from.attach(source, 3, 2, 0x00804020);
    // The top bytes differ, 0x00 in the source and 0xEE here, so the result shows which one
    // survives: the destination keeps its own. An in-place fade cannot tell the two apart.
    to.attach(destination, 3, 2, 0xEE000000);
    ramp_black_apply(&source, 64, &destination);
    for (uint32_t p : to.pixels)
        EXPECT_EQ(p, 0xEE402010u);
    for (uint32_t p : from.pixels)
        EXPECT_EQ(p, 0x00804020u);
    // The destination now holds the black result, but the expected value is built from the
    // source's bytes, so the fade must overwrite and not build on what was there.
    ramp_white_apply(&source, 64, &destination);
    uint32_t r = WhiteRamp[0x80 * 128 + 64], g = WhiteRamp[0x40 * 128 + 64],
             b = WhiteRamp[0x20 * 128 + 64];
    EXPECT_EQ(to.pixels[5], 0xEE000000u | r << 16 | g << 8 | b);
}

TEST_F(RampsTest, LayerAddSaturatesEachByteOfTheBand) {
    TestSurface frame, layer;
    FRAMEBUFFER f, l;
    frame.attach(f, 320, 240, 0x00A00010);
    layer.attach(l, 320, 240, 0x00800000);
    // This pixel works all four bytes: 0x20 + 0xF0 and 0xFF + 0x01 both stop at 0xFF, 0x01 + 0x02
    // gives 3 and 0x02 + 0x03 gives 5. The top byte is added too, unlike in the fades, and no
    // carry reaches a neighbouring byte.
    layer.pixels[50 * 320 + 7] = 0xF0010203;
    frame.pixels[50 * 320 + 7] = 0x20FF0102;
    layer_add_rows(40, 60, &f, &l);
    for (int y = 0; y < 240; y++) {
        for (int x = 0; x < 320; x++) {
            uint32_t p = frame.pixels[y * 320 + x];
            if (y == 50 && x == 7)
                ASSERT_EQ(p, 0xFFFF0305u);
            else if (y >= 40 && y < 60)
                ASSERT_EQ(p, 0x00FF0010u) << x << "," << y;
            else
                ASSERT_EQ(p, 0x00A00010u) << x << "," << y;
        }
    }
    // An empty range adds nothing. Row 100 lies outside the first band, so one addition there
    // would have turned its 0xA0 into 0xFF.
    layer_add_rows(100, 100, &f, &l);
    EXPECT_EQ(frame.pixels[100 * 320], 0x00A00010u);
}

// The vector paths of the ramps and the band's addition against the plain
// ones, byte for byte, on random pictures of sizes around the vector widths,
// in place and from one surface onto another, and over a run of rows.
struct RampPathCase {
    // A case with rows must also set inPlace: the row functions get only the source surface, while
    // the result is read from the destination when inPlace is false.
    int width, height, level;
    bool white, inPlace;
    int first = 0, end = 0; // end 0: the whole surface, else rows first..end-1 in place
};

// Deriving from RampsTest gives this suite the same set-up, so the tables are built before its
// cases run as well.
class RampPaths : public RampsTest, public ::testing::WithParamInterface<RampPathCase> {};

std::vector<uint32_t> random_pixels(size_t count, uint32_t seed) {
    std::vector<uint32_t> pixels(count);
    for (uint32_t& p : pixels) {
        seed = seed * 1664525u + 1013904223u;
        // The lowest bit of seed simply alternates from step to step, so higher bits are mixed
        // into the pixel. The mix does not feed back into seed, and equal seeds give equal
        // pictures.
        p = seed ^ (seed >> 15);
    }
    return pixels;
}

TEST_P(RampPaths, EqualThePlainPath) {
    const RampPathCase& c = GetParam();
    const size_t count = size_t(c.width) * c.height;
    const std::vector<uint32_t> from = random_pixels(count, uint32_t(c.level + 17 * c.width));
    const std::vector<uint32_t> to = random_pixels(count, uint32_t(c.height));
    auto run = [&](SimdPath path) {
        PathScope scope(path);
        TestSurface a, b;
        FRAMEBUFFER source, destination;
        a.attach(source, c.width, c.height);
        b.attach(destination, c.width, c.height);
        // attach has stored raw pointers into the pixel vector. The copied pictures have the same
        // number of pixels, so the assignment reuses that storage and the pointers stay valid; a
        // larger picture would move it.
        a.pixels = from;
        b.pixels = to;
        FRAMEBUFFER* target = c.inPlace ? &source : &destination;
        if (c.end != 0 && c.white)
            ramp_white_apply_rows(c.first, c.end, &source, c.level);
        else if (c.end != 0)
            ramp_black_apply_rows(c.first, c.end, &source, c.level);
        else if (c.white)
            ramp_white_apply(&source, c.level, target);
        else
            ramp_black_apply(&source, c.level, target);
        return c.inPlace ? a.pixels : b.pixels;
    };
    const std::vector<uint32_t> plain = run(SIMD_PLAIN);
    for (SimdPath path : vector_paths())
        ASSERT_EQ(run(path), plain) << simd_name(path);
    if (c.end != 0) {
        // The rows as the whole-surface fade makes them, and the others as they were.
        std::vector<uint32_t> whole = from;
        TestSurface a;
        FRAMEBUFFER source;
        a.attach(source, c.width, c.height);
        a.pixels = from;
        PathScope scope(SIMD_PLAIN);
        if (c.white)
            ramp_white_apply(&source, c.level, &source);
        else
            ramp_black_apply(&source, c.level, &source);
        // For width 13 and rows 2 to 5 this copies pixels 26 to 64. With first equal to end it
        // copies none, and the picture must equal its start.
        for (int i = c.first * c.width; i < c.end * c.width; i++)
            whole[size_t(i)] = a.pixels[size_t(i)];
        EXPECT_EQ(plain, whole);
    }
}

// The row cases include a band at the first row, one ending at the last, a single row and an empty
// one. At widths 3 and 13 the bands begin at pixels 3 and 26, not at a multiple of four. A new
// case must keep end within height.
INSTANTIATE_TEST_SUITE_P(
    Levels, RampPaths,
    ::testing::Values(
        RampPathCase{320, 240, 0, false, true}, RampPathCase{320, 240, 1, false, true},
        RampPathCase{320, 240, 64, false, false}, RampPathCase{320, 240, 127, false, true},
        RampPathCase{320, 240, 0, true, true}, RampPathCase{320, 240, 1, true, false},
        RampPathCase{320, 240, 100, true, true}, RampPathCase{320, 240, 127, true, true},
        RampPathCase{1, 1, 77, false, true}, RampPathCase{3, 1, 77, true, false},
        RampPathCase{7, 1, 5, false, false}, RampPathCase{9, 3, 126, true, true},
        RampPathCase{13, 5, 63, false, true}, RampPathCase{5, 13, 64, true, true},
        RampPathCase{320, 240, 37, false, true, 0, 7},
        RampPathCase{320, 240, 90, true, true, 7, 15},
        RampPathCase{320, 240, 127, false, true, 231, 240},
        RampPathCase{320, 240, 0, true, true, 100, 101}, RampPathCase{13, 9, 50, false, true, 2, 5},
        RampPathCase{3, 9, 126, true, true, 1, 8}, RampPathCase{320, 240, 1, false, true, 5, 5}));

TEST_F(RampsTest, LayerAddPathsEqualThePlainPath) {
    for (int width : {1, 3, 4, 5, 7, 320}) {
        const std::vector<uint32_t> frameStart = random_pixels(size_t(width) * 40, uint32_t(width));
        const std::vector<uint32_t> layerStart =
            random_pixels(size_t(width) * 40, uint32_t(width * 3));
        // Each run starts from fresh copies of the same two pictures, since the addition changes
        // the frame and a second pass over it would add the layer twice.
        auto run = [&](SimdPath path) {
            PathScope scope(path);
            TestSurface frame, layer;
            FRAMEBUFFER f, l;
            frame.attach(f, width, 40);
            layer.attach(l, width, 40);
            frame.pixels = frameStart;
            layer.pixels = layerStart;
            // Three rows stay outside the band at either end. The whole frame is returned, so a
            // vector path that writes past the band differs from the plain one.
            layer_add_rows(3, 37, &f, &l);
            return frame.pixels;
        };
        const std::vector<uint32_t> plain = run(SIMD_PLAIN);
        for (SimdPath path : vector_paths())
            ASSERT_EQ(run(path), plain) << simd_name(path) << " at width " << width;
    }
}

} // namespace
