// logo_test.cpp: the logo, noise and star painters.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "act1/logo.h"
#include "platform/random15.h"
#include "surface_fixture.h"

namespace {

const uint32_t BACKGROUND = 0x00123456;

class PaintersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        frame.attach(backSurface, 320, 240, BACKGROUND);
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
            bool square = x >= 93 && x <= 104 && y >= 93 && y <= 104;
            bool line = std::abs(dx) <= 15 && std::abs(dy) <= 15 &&
                        (dx == 0 || dy == 0 || dx == dy || dx == -dy);
            lines += line;
            either += square || line;
            touched += at(x, y) != BACKGROUND;
            ASSERT_EQ(at(x, y), (square || line) ? 0xFFFFFFFFu : BACKGROUND) << x << "," << y;
        }
    }
    EXPECT_EQ(lines, 121);
    EXPECT_EQ(touched, either);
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

} // namespace
