// present_test.cpp: every conversion of the frame presentation, the doubled
// checkerboard on 640 x 480 screens and the unsupported-depth path.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/video/fake_pc.h"
#include "video/present.h"

namespace {

// Maps a surface's mode value to its bytes per pixel: 1 is the 8-bit mode, 2 and 4 are the 15 and
// 16 bit layouts that both take two bytes, and 8 is 24 bits. Anything else gives 4, which covers
// 16, the 32-bit mode. Screen sizes its memory and reads pixels back with this number.
int bytes_of(int mode) {
    switch (mode) {
    case 1:
        return 1;
    case 2:
    case 4:
        return 2;
    case 8:
        return 3;
    default:
        return 4;
    }
}

// A 320 x 240 source frame.
struct Frame {
    // The surface is laid over the vector's own buffer with a pitch of 1280 bytes, 320 pixels of
    // four bytes each, so resizing pixels afterwards would leave it pointing at stale memory.
    explicit Frame(uint32_t fill = 0) : pixels(320 * 240, fill) {
        surface_init(&surface, pixels.data(), 320, 240, 1280, 16);
    }
    uint32_t& at(int x, int y) { return pixels[static_cast<size_t>(y) * 320 + x]; }
    std::vector<uint32_t> pixels;
    FRAMEBUFFER surface{};
};

// Display memory for a screen of width x height at a mode, with the given
// pitch and a guard area after it; the screenSurface is laid over it.
struct Screen {
    // A pitch of 0 means packed rows. The memory initializer must read this->pitch, because the
    // plain name is the parameter and may still be 0; this works since pitch is declared ahead of
    // memory. The constructor repoints the global screenSurface, so present_frame draws on the
    // newest Screen, which must stay alive during that call.
    Screen(int width, int height, int mode, int pitch = 0, uint8_t fill = 0xAB)
        : pitch(pitch ? pitch : width * bytes_of(mode)), per(bytes_of(mode)),
          memory(static_cast<size_t>(this->pitch) * height + 64, fill) {
        surface_init(&screenSurface, memory.data(), width, height, this->pitch, mode);
    }
    // Joins the bytes lowest first, so 56 34 12 on a 24-bit screen reads as 0x123456 and compares
    // directly with a colour.
    uint32_t at(int x, int y) const {
        uint32_t v = 0;
        const uint8_t* p = memory.data() + static_cast<size_t>(y) * pitch + x * per;
        for (int i = 0; i < per; i++)
            v |= static_cast<uint32_t>(p[i]) << (8 * i);
        return v;
    }
    int pitch, per;
    std::vector<uint8_t> memory;
};

// at8 holds three red bits at the bottom, three green bits above them and two blue bits on top:
// 0x808080 gives 4 + 4 * 8 + 2 * 64 = 164. at15 and at16 put red highest and differ in green,
// which has five bits in one and six in the other.
struct ConversionCase {
    uint32_t colour;
    uint32_t at8, at15, at16;
};

class Conversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(Conversion, EachDepthWritesItsValue) {
    const ConversionCase& c = GetParam();
    Frame frame(c.colour);
    // The 24-bit case can expect the colour unchanged because the listed colours have a zero top
    // byte, which three bytes could not carry.
    for (auto [mode, expected] : {std::pair{1, c.at8}, std::pair{2, c.at15}, std::pair{4, c.at16},
                                  std::pair{8, c.colour}, std::pair{16, c.colour}}) {
        Screen screen(320, 240, mode);
        present_frame(&frame.surface);
        EXPECT_EQ(screen.at(0, 0), expected) << "mode " << mode;
        EXPECT_EQ(screen.at(319, 239), expected) << "mode " << mode;
    }
}

INSTANTIATE_TEST_SUITE_P(Colours, Conversion,
                         ::testing::Values(ConversionCase{0x00FFFFFF, 255, 0x7FFF, 0xFFFF},
                                           ConversionCase{0x00FF0000, 7, 0x7C00, 0xF800},
                                           ConversionCase{0x0000FF00, 56, 0x03E0, 0x07E0},
                                           ConversionCase{0x000000FF, 192, 0x001F, 0x001F},
                                           ConversionCase{0x00808080, 164, 0x4210, 0x8410},
                                           ConversionCase{0, 0, 0, 0}));

// The nonzero top byte 0xA1 tells a plain copy from a conversion that drops or clears the unused
// byte.
TEST(Present, ThirtyTwoBitsCopiesAllFourBytes) {
    Frame frame(0xA1B2C3D4);
    Screen screen(320, 240, 16);
    present_frame(&frame.surface);
    EXPECT_EQ(screen.at(5, 5), 0xA1B2C3D4u);
}

TEST(Present, TwentyFourBitsWritesBlueGreenRed) {
    Frame frame(0);
    frame.at(1, 0) = 0x00123456;
    Screen screen(320, 240, 8, 0, 0);
    present_frame(&frame.surface);
    // Pixel 1 starts at byte 3 when pixels are three bytes wide. Byte 6 already belongs to pixel
    // 2, which is black.
    EXPECT_EQ(screen.memory[3], 0x56);
    EXPECT_EQ(screen.memory[4], 0x34);
    EXPECT_EQ(screen.memory[5], 0x12);
    EXPECT_EQ(screen.memory[6], 0x00);
}

TEST(Present, ChannelsAreTakenFromTheirOwnBits) {
    // 0x00RRGGBB with distinct low bits: only the top bits of each channel count
    Frame frame(0x00E09C67);
    // The sums come to 7 + 32 + 64 = 103, 0x726C and 0xE4EC. Green 0x9C keeps 19 in five bits but
    // 39 in six, so a mix-up of the two 16-bit layouts shows.
    struct {
        int mode;
        uint32_t expected;
    } cases[] = {{1, (0xE0 >> 5) + (0x9C >> 5) * 8 + (0x67 >> 6) * 64},
                 {2, ((0xE0u >> 3) << 10) + ((0x9Cu >> 3) << 5) + (0x67 >> 3)},
                 {4, ((0xE0u >> 3) << 11) + ((0x9Cu >> 2) << 5) + (0x67 >> 3)}};
    for (auto& c : cases) {
        Screen screen(320, 240, c.mode);
        present_frame(&frame.surface);
        EXPECT_EQ(screen.at(100, 100), c.expected) << "mode " << c.mode;
    }
}

TEST(Present, ModeThirteenShowsTwoHundredRows) {
    Frame frame(0x00FFFFFF);
    Screen screen(320, 200, 1, 0, 0);
    // mark the memory after the 200 rows: nothing may reach it
    present_frame(&frame.surface);
    EXPECT_EQ(screen.at(0, 199), 255u);
    // The frame has 240 rows and the screen 200, so the last 40 must be dropped; the guard bytes
    // start at offset 64000.
    for (size_t i = 320 * 200; i < screen.memory.size(); i++)
        ASSERT_EQ(screen.memory[i], 0) << "byte " << i;
}

TEST(Present, WidePitchLeavesTheGapBetweenRows) {
    Frame frame(0x00FFFFFF);
    Screen screen(320, 240, 16, 4096, 0);
    present_frame(&frame.surface);
    EXPECT_EQ(screen.at(319, 0), 0x00FFFFFFu);
    // A row's pixels end at byte 1280 and the next row starts at 4096, so these two checks take
    // both ends of the gap.
    EXPECT_EQ(screen.memory[1280], 0);
    EXPECT_EQ(screen.memory[4095], 0);
    EXPECT_EQ(screen.at(0, 1), 0x00FFFFFFu);
}

TEST(Present, LargerScreenGetsTheFrameInItsTopLeftCorner) {
    for (int mode : {1, 2, 4, 16}) {
        Frame frame(0x00FFFFFF);
        Screen screen(400, 300, mode, 0, 0);
        present_frame(&frame.surface);
        EXPECT_NE(screen.at(319, 239), 0u) << "mode " << mode;
        EXPECT_EQ(screen.at(320, 0), 0u) << "mode " << mode;
        EXPECT_EQ(screen.at(0, 240), 0u) << "mode " << mode;
    }
}

TEST(Present, TwentyFourBitsAt640By480IsNotDoubled) {
    Frame frame(0x00FFFFFF);
    Screen screen(640, 480, 8, 0, 0);
    // The phase flips on a doubled frame, so an unchanged value shows that the plain path ran even
    // though the screen has the size that is doubled at other depths.
    int phase = checkerPhase;
    present_frame(&frame.surface);
    EXPECT_EQ(checkerPhase, phase);
    EXPECT_EQ(screen.at(0, 0), 0x00FFFFFFu);
    EXPECT_EQ(screen.at(319, 239), 0x00FFFFFFu);
    EXPECT_EQ(screen.at(320, 0), 0u);
    EXPECT_EQ(screen.at(0, 240), 0u);
    EXPECT_EQ(screen.at(639, 479), 0u);
}

TEST(Present, NarrowerScreenGetsOnlyItsWidth) {
    Frame frame(0x00FFFFFF);
    Screen screen(200, 150, 16, 0, 0);
    present_frame(&frame.surface);
    EXPECT_EQ(screen.at(199, 149), 0x00FFFFFFu);
    // A screen row is 800 bytes and a source row 1280, so copying full source rows would run past
    // the last screen row into the guard.
    for (size_t i = 200 * 150 * 4; i < screen.memory.size(); i++)
        ASSERT_EQ(screen.memory[i], 0) << "byte " << i;
}

class Doubled : public ::testing::TestWithParam<int> {};

TEST_P(Doubled, PhasesAlternateAndTwoFramesFillTheScreen) {
    int mode = GetParam();
    Frame frame;
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 320; x++)
            frame.at(x, y) = 0x00FFFFFF;
    // The phase is a global that earlier tests may have flipped, so it is set here; 1 selects the
    // pixels where x + y is even.
    checkerPhase = 1;
    Screen screen(640, 480, mode, 0, 0);
    present_frame(&frame.surface);
    EXPECT_EQ(checkerPhase, 0);
    // first frame: even columns of even rows, odd columns of odd rows
    int written = 0;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++) {
            bool lit = screen.at(x, y) != 0;
            ASSERT_EQ(lit, (x + y) % 2 == 0) << "(" << x << ", " << y << ")";
            written += lit;
        }
    // Half of 640 * 480, or two screen pixels for each of the 76800 source pixels.
    EXPECT_EQ(written, 153600);
    // a second frame writes the other diagonal and leaves the first alone
    present_frame(&frame.surface);
    EXPECT_EQ(checkerPhase, 1);
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++)
            ASSERT_NE(screen.at(x, y), 0u) << "(" << x << ", " << y << ")";
    for (size_t i = static_cast<size_t>(screen.pitch) * 480; i < screen.memory.size(); i++)
        ASSERT_EQ(screen.memory[i], 0) << "byte " << i;
}

// Source pixel (0, 0) owns the 2 x 2 block at (0, 0), and (319, 239) the block at (638, 478). Each
// frame fills one diagonal of a block.
TEST_P(Doubled, SourcePixelLandsOnItsDiagonal) {
    int mode = GetParam();
    Frame frame(0);
    frame.at(0, 0) = 0x00FFFFFF;
    frame.at(319, 239) = 0x00FF0000;
    checkerPhase = 1;
    {
        Screen screen(640, 480, mode, 0, 0);
        present_frame(&frame.surface);
        EXPECT_NE(screen.at(0, 0), 0u);
        EXPECT_NE(screen.at(1, 1), 0u);
        EXPECT_EQ(screen.at(1, 0), 0u);
        EXPECT_EQ(screen.at(0, 1), 0u);
        EXPECT_NE(screen.at(638, 478), 0u);
        EXPECT_NE(screen.at(639, 479), 0u);
        EXPECT_EQ(screen.at(2, 0), 0u);
    }
    {
        // A fresh, zeroed screen keeps the first frame's pixels out of view, while checkerPhase
        // carries over as 0 and picks the other diagonal.
        Screen screen(640, 480, mode, 0, 0);
        present_frame(&frame.surface);
        EXPECT_NE(screen.at(1, 0), 0u);
        EXPECT_NE(screen.at(0, 1), 0u);
        EXPECT_EQ(screen.at(0, 0), 0u);
        EXPECT_EQ(screen.at(1, 1), 0u);
        EXPECT_NE(screen.at(639, 478), 0u);
        EXPECT_NE(screen.at(638, 479), 0u);
    }
}

// 8 is left out because 24-bit screens are not doubled.
INSTANTIATE_TEST_SUITE_P(Depths, Doubled, ::testing::Values(1, 2, 4, 16));

TEST(Doubled, ConvertsLikeTheNormalPath) {
    Frame frame(0x00808080);
    checkerPhase = 1;
    Screen screen(640, 480, 1, 0, 0);
    present_frame(&frame.surface);
    EXPECT_EQ(screen.at(0, 0), 164u);
    // This Screen takes over screenSurface while the first still exists. The phase is now 0, so
    // the pixels to look at are (1, 0) and (0, 1); the 64 extra bytes of pitch check that the
    // doubling steps by pitch and not by width.
    Screen screen16(640, 480, 4, 1280 + 64, 0);
    present_frame(&frame.surface);
    EXPECT_EQ(screen16.at(1, 0), 0x8410u);
    EXPECT_EQ(screen16.at(0, 1), 0x8410u);
}

TEST(Present, UnsupportedDepthSetsTextModeAndTellsEveryFrame) {
    // 3 combines the bits of modes 1 and 2 but is neither, so the mode has to be matched as a
    // whole value.
    for (int mode : {0, 255, 3}) {
        fake_pc::reset();
        Frame frame(0x00FFFFFF);
        Screen screen(320, 240, 16, 0, 0);
        // The mode is changed after construction, so the memory is still sized for 32 bits and any
        // stray write would show in it.
        screenSurface.mode = mode;
        present_frame(&frame.surface);
        present_frame(&frame.surface);
        for (uint8_t byte : screen.memory)
            ASSERT_EQ(byte, 0);
        auto& calls = fake_pc::state().interrupts;
        // Two frames give two calls: the error path keeps no record of having run. Interrupt 0x10
        // with eax 3 is the BIOS call that sets 80 x 25 text mode.
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].number, 0x10);
        EXPECT_EQ(calls[0].regs.eax, 3u);
        std::string once =
            "\n??? " + std::to_string(mode) + " ???...You should initialise graphics";
        EXPECT_EQ(fake_pc::state().console, once + once);
        EXPECT_EQ(fake_pc::state().flushes, 2);
    }
}

} // namespace
