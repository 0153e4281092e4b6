// logo_test.cpp: the logo, noise and star painters.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../video/simd_paths.h"
#include "act1/logo.h"
#include "platform/random15.h"
#include "surface_fixture.h"

namespace {

// Checks, pixel by pixel, the painters that write into backSurface: a star and a block placed by
// coordinates, and a logo and a noise fill split by LogoMask. The fixture attaches a 320x240 frame
// to backSurface, so what a painter writes is read back from the frame's pixels. Noise tests set
// random15State before painting and compare it afterwards, since the count of numbers drawn
// matters as much as the picture. The last suite takes the plain two-pass result as its reference
// for the vector paths and for the single-pass painter.
const uint32_t BACKGROUND = 0x00123456;

class PaintersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        frame.attach(backSurface, 320, 240, BACKGROUND);
        // LogoMask is a global that tests fill differently, so each test starts from an empty one;
        // the tests without a logo depend on this.
        memset(LogoMask, 0, sizeof LogoMask);
    }
    uint32_t at(int x, int y) const { return frame.pixels[y * 320 + x]; }
    TestSurface frame;
};

TEST_F(PaintersTest, StarTouchesExactlyItsSquareAndLines) {
    star_marker(100, 100, 0xFFFFFFFF);
    int lines = 0, either = 0, touched = 0;
    for (int y = 0; y < 240; y++) {
        for (int x = 0; x < 320; x++) {
            int dx = x - 100, dy = y - 100;
            // The square is off centre: seven pixels before the point and four after it, so 100
            // gives 93..104, twelve pixels a side.
            bool square = x >= 93 && x <= 104 && y >= 93 && y <= 104;
            bool line = std::abs(dx) <= 15 && std::abs(dy) <= 15 &&
                        (dx == 0 || dy == 0 || dx == dy || dx == -dy);
            lines += line;
            either += square || line;
            touched += at(x, y) != BACKGROUND;
            ASSERT_EQ(at(x, y), (square || line) ? 0xFFFFFFFFu : BACKGROUND) << x << "," << y;
        }
    }
    // Four lines of 31 pixels share the centre: 4 * 31 - 3 = 121.
    EXPECT_EQ(lines, 121);
    EXPECT_EQ(touched, either);
    // The square alone has 12 * 12 = 144 pixels, so a larger union proves that the arms reach
    // beyond it.
    EXPECT_GT(either, 144);
}

TEST_F(PaintersTest, MarkerBlockIsTwelveByTwelve) {
    marker_block(20, 30, 0x00ABCDEF);
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 320; x++) {
            bool in = x >= 13 && x <= 24 && y >= 23 && y <= 34;
            ASSERT_EQ(at(x, y), in ? 0x00ABCDEFu : BACKGROUND) << x << "," << y;
        }
}

TEST_F(PaintersTest, LogoPaintWritesWholeWordsUnderTheMask) {
    LogoMask[0] = 1;
    // Row 17, column 5. With 1, 0x80 and 255 the marks show that any non-zero byte counts as logo,
    // also one with its top bit set, and that the first and last pixels are covered.
    LogoMask[320 * 17 + 5] = 0x80;
    LogoMask[320 * 240 - 1] = 255;
    logo_paint(0x00000040);
    for (int i = 0; i < 320 * 240; i++)
        ASSERT_EQ(frame.pixels[i], LogoMask[i] ? 0x00000040u : BACKGROUND) << i;
}

TEST_F(PaintersTest, WithoutLogoPaintChangesNothing) {
    logo_paint(0x00000040);
    for (uint32_t p : frame.pixels)
        ASSERT_EQ(p, BACKGROUND);
}

// Marks a logo of a few blocks.
void some_logo() {
    for (int y = 50; y < 90; y++)
        for (int x = 30; x < 200; x++)
            LogoMask[y * 320 + x] = (uint8_t)((x / 7 + y / 5) % 3);
}

TEST_F(PaintersTest, SpeckleDrawsOneNumberPerPixelOutsideTheLogo) {
    some_logo();
    int outside = 0;
    for (uint8_t m : LogoMask)
        outside += m == 0;
    for (int percentage : {0, 33, 100}) {
        frame.attach(backSurface, 320, 240, BACKGROUND);
        random15State = 777;
        uint32_t state = 777;
        speckle_fill(0x00FFFFFF, percentage);
        int painted = 0;
        for (int i = 0; i < 320 * 240; i++) {
            uint32_t expect = BACKGROUND;
            // The order of the test matters: a masked pixel ends the condition before the
            // reference generator is stepped, which keeps the local state level with
            // random15State. The remainder lies in 0..99, so 33 accepts 0..32, 0 accepts none and
            // 100 accepts all.
            if (LogoMask[i] == 0 && reference_random15(state) % 100 < percentage)
                expect = 0x00FFFFFF;
            painted += frame.pixels[i] != BACKGROUND;
            ASSERT_EQ(frame.pixels[i], expect) << percentage << " at " << i;
        }
        EXPECT_EQ(random15State, state);
        if (percentage == 0) {
            EXPECT_EQ(painted, 0);
        }
        if (percentage == 100) {
            EXPECT_EQ(painted, outside);
        }
    }
}

// With no pixel outside the logo the generator must stay at its seed, even at a chance of 100.
TEST_F(PaintersTest, FullMaskDrawsNoNumberAndChangesNothing) {
    memset(LogoMask, 1, sizeof LogoMask);
    random15State = 4242;
    speckle_fill(0x00FFFFFF, 100);
    EXPECT_EQ(random15State, 4242u);
    for (uint32_t p : frame.pixels)
        ASSERT_EQ(p, BACKGROUND);
    logo_paint(0x00000040);
    for (uint32_t p : frame.pixels)
        ASSERT_EQ(p, 0x00000040u);
}

TEST_F(PaintersTest, WithoutLogoNoiseCoversTheWholeFrame) {
    speckle_fill(0x00FFFFFF, 100);
    for (uint32_t p : frame.pixels)
        ASSERT_EQ(p, 0x00FFFFFFu);
}

// The vector paths of the logo and the noise against the plain ones, byte
// for byte and draw for draw: masks from empty to full, with runs, lone
// pixels and random bytes, at chances outside 0..100 as well.
struct MaskCase {
    const char* name;
    int kind;       // 0 empty, 1 full, 2 random bytes, 3 runs, 4 every eighth pixel, 5 lone holes
    int percentage; // of the noise
    uint32_t state; // the generator's state before
};

class PaintersPaths : public PaintersTest, public ::testing::WithParamInterface<MaskCase> {};

void make_mask(int kind, uint32_t seed) {
    uint32_t r = seed;
    for (int i = 0; i < 320 * 240; i++) {
        r = r * 1664525u + 1013904223u;
        const int x = i % 320;
        uint8_t m = 0;
        switch (kind) {
        case 1:
            m = 0x80;
            break;
        case 2:
            // Bit 8 of the number decides whether its top byte is kept, so about half the mask is
            // zero and the rest holds arbitrary values.
            m = uint8_t(r >> 24) & (r & 0x100 ? 0xFF : 0x00);
            break;
        case 3:
            // Runs are 13 columns wide, the last one 8, and swap every three rows: in row 0
            // columns 0..12 are 0 and 13..25 are 1, in row 3 the reverse. Their edges thus fall at
            // varying offsets from any power-of-two group of pixels.
            m = (x / 13 + i / 320 / 3) % 2 ? 1 : 0;
            break;
        case 4:
            m = x % 8 == 0 ? 0 : 1;
            break;
        case 5:
            m = (r >> 20) % 37 == 0 ? 0 : 255;
            break;
        default:
            break;
        }
        LogoMask[i] = m;
    }
}

TEST_P(PaintersPaths, EqualThePlainPaths) {
    const MaskCase& c = GetParam();
    make_mask(c.kind, c.state);
    std::vector<uint32_t> start(320 * 240);
    uint32_t r = c.state ^ 0x5555;
    for (uint32_t& p : start) {
        r = r * 1664525u + 1013904223u;
        // All 32 bits vary, so a path that disturbs the top byte of an unpainted pixel is caught.
        p = r;
    }
    auto run = [&](SimdPath path, uint32_t& state) {
        PathScope scope(path);
        // Every run starts from the same pixels and generator state, so differences can come only
        // from the path chosen by the scope.
        frame.pixels = start;
        random15State = c.state;
        // The logo paints where the mask is non-zero and the noise where it is zero, so the two
        // passes never write the same pixel.
        logo_paint(0x00000040);
        speckle_fill(0x00FFFFFF, c.percentage);
        state = random15State;
        return frame.pixels;
    };
    auto fused = [&](SimdPath path, uint32_t& state) {
        PathScope scope(path);
        frame.pixels = start;
        random15State = c.state;
        logo_speckle_fill(0x00000040, 0x00FFFFFF, c.percentage);
        state = random15State;
        return frame.pixels;
    };
    uint32_t plainState = 0;
    const std::vector<uint32_t> plain = run(SIMD_PLAIN, plainState);
    for (SimdPath path : vector_paths()) {
        uint32_t state = 0;
        ASSERT_EQ(run(path, state), plain) << simd_name(path);
        EXPECT_EQ(state, plainState) << simd_name(path);
    }
    // The one pass gives what the two give, on every path.
    std::vector<SimdPath> all = vector_paths();
    // The plain path is added here because its single pass has not been compared with its two
    // passes yet.
    all.push_back(SIMD_PLAIN);
    for (SimdPath path : all) {
        uint32_t state = 0;
        ASSERT_EQ(fused(path, state), plain) << "one pass, " << simd_name(path);
        EXPECT_EQ(state, plainState) << "one pass, " << simd_name(path);
    }
}

// Chances of -5 and 101 lie outside the remainders 0..99, so they must act like 0 and 100: no
// pixel or every unmasked one is painted.
INSTANTIATE_TEST_SUITE_P(
    Masks, PaintersPaths,
    ::testing::Values(MaskCase{"Empty", 0, 33, 1}, MaskCase{"Full", 1, 33, 2},
                      MaskCase{"RandomBytes", 2, 33, 3}, MaskCase{"Runs", 3, 33, 0xFFFFFFFF},
                      MaskCase{"EveryEighth", 4, 50, 12345}, MaskCase{"LoneHoles", 5, 99, 7},
                      MaskCase{"NoChance", 2, 0, 8}, MaskCase{"Certain", 2, 100, 9},
                      MaskCase{"Negative", 3, -5, 10}, MaskCase{"AboveAll", 3, 101, 11}),
    [](const ::testing::TestParamInfo<MaskCase>& info) { return std::string(info.param.name); });

} // namespace
