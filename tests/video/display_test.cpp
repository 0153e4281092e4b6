// display_test.cpp: the 3-3-2 palette, its upload, mode setting with the
// screenSurface it lays over display memory, and the return to text mode.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/video/fake_pc.h"
#include "video/display.h"
#include "video/present.h"

namespace {

// These tests build the palette, upload it, set modes and restore text mode, then check the
// results through the recording PC's logs and flat memory. The palette tests stand alone, while
// the display tests share a fixture that starts each one with an empty log, blank memory and a
// cleared screenSurface. A test fills in a VIDMODE by hand, passes it to the code under test, and
// reads back the interrupts, the port writes and the row pointers. No mode discovery takes part,
// so each record holds just the fields the test gives it.
TEST(Palette332, KnownEntries) {
    build_palette_332();
    // An index holds red in bits 0 to 2, green in bits 3 to 5 and blue in bits 6 to 7, scaled to
    // 0..63 by 9, 9 and 21. So 164 is red 4, green 4, blue 2, giving 36, 36, 42.
    struct {
        int index, r, g, b;
    } table[] = {{0, 0, 0, 0},    {7, 63, 0, 0},     {56, 0, 63, 0},
                 {192, 0, 0, 63}, {255, 63, 63, 63}, {164, 36, 36, 42},
                 {1, 9, 0, 0},    {8, 0, 9, 0},      {64, 0, 0, 21}};
    for (auto& e : table) {
        EXPECT_EQ(palette332[e.index * 3 + 0], e.r) << "entry " << e.index;
        EXPECT_EQ(palette332[e.index * 3 + 1], e.g) << "entry " << e.index;
        EXPECT_EQ(palette332[e.index * 3 + 2], e.b) << "entry " << e.index;
    }
    // The VGA DAC takes six bits per channel, so no byte may exceed 63.
    for (int i = 0; i < 768; i++)
        ASSERT_LE(palette332[i], 63) << "byte " << i;
}

TEST(UploadPalette, IndexZeroThen768DataBytes) {
    fake_pc::reset();
    uint8_t table[768];
    // The products wrap at 256 and many exceed 63, so the upload must pass each byte on unchanged,
    // without scaling or clipping.
    for (int i = 0; i < 768; i++)
        table[i] = static_cast<uint8_t>(i * 7);
    upload_palette(table);
    auto& ports = fake_pc::state().ports;
    // One index write is enough, because the DAC moves to the next entry by itself after every
    // third data byte.
    ASSERT_EQ(ports.size(), 769u);
    EXPECT_EQ(ports[0], (std::pair<uint16_t, uint8_t>{0x3C8, 0}));
    for (int i = 0; i < 768; i++)
        ASSERT_EQ(ports[i + 1], (std::pair<uint16_t, uint8_t>{0x3C9, table[i]})) << i;
}

class DisplayMode : public ::testing::Test {
  protected:
    void SetUp() override {
        fake_pc::reset();
        // the first megabyte, and 4 MB of frame buffer right after it at 0x100000
        fake_pc::state().memoryBase = 0;
        fake_pc::state().memory.assign(0x100000 + 0x400000, 0);
        // screenSurface is a global that outlives a test, so rows left by an earlier mode must not
        // satisfy a later check.
        memset(&screenSurface, 0, sizeof screenSurface);
    }
    // The pitch is given apart from the width, so that a test can describe scan lines longer than
    // the visible row.
    static VIDMODE vesa(uint16_t number, uint16_t w, uint16_t h, uint8_t bpp, uint8_t flag,
                        uint16_t pitch) {
        VIDMODE m{};
        m.modeNumber = number;
        m.xResolution = w;
        m.yResolution = h;
        m.bitsPerPixel = bpp;
        m.pixelFormat = flag;
        m.bytesPerScanLine = pitch;
        m.frameBuffer = 0x100000;
        return m;
    }
    // With memoryBase at 0 the flat address is also the offset into the vector; the address is not
    // range checked.
    uint8_t* flat(uint32_t address) { return fake_pc::state().memory.data() + address; }
};

TEST_F(DisplayMode, VgaEntrySetsMode13hWithThePalette) {
    // Resolution, pitch and frame buffer stay zero here, so the 320 x 200 surface expected below
    // must follow from isMode13h alone.
    VIDMODE vga{};
    vga.isMode13h = 1;
    vga.modeNumber = 0x13;
    enter_display_mode(&vga);
    auto& calls = fake_pc::state().interrupts;
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].number, 0x10);
    EXPECT_EQ(calls[0].regs.eax, 0x13u);
    EXPECT_EQ(fake_pc::state().ports.size(), 769u);
    EXPECT_EQ(screenSurface.XRES, 320);
    EXPECT_EQ(screenSurface.YRES, 200);
    EXPECT_EQ(screenSurface.mode, 1);
    EXPECT_EQ(screenSurface.size, 64000);
    for (int y : {0, 1, 199})
        EXPECT_EQ(screenSurface.rows[y], flat(0xA0000 + 320 * y));
}

TEST_F(DisplayMode, VesaModeSetsTheLinearFrameBufferBit) {
    VIDMODE m = vesa(0x111, 640, 480, 16, 4, 1280);
    enter_display_mode(&m);
    auto& calls = fake_pc::state().interrupts;
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].regs.eax, 0x4F02u);
    // Bit 14 asks VESA for the linear frame buffer: 0x4000 | 0x111 = 0x4111.
    EXPECT_EQ(calls[0].regs.ebx, 0x4111u);
    // The or is zero only if all four registers are zero.
    EXPECT_EQ(calls[0].regs.ecx | calls[0].regs.edx | calls[0].regs.esi | calls[0].regs.edi, 0u);
    EXPECT_TRUE(fake_pc::state().ports.empty()); // 16 bits: the DAC is left alone
    EXPECT_EQ(screenSurface.mode, 4);
    EXPECT_EQ(screenSurface.size, 614400);
    EXPECT_EQ(screenSurface.rows[479], flat(0x100000 + 1280 * 479));
}

TEST_F(DisplayMode, EightBitVesaModeLoadsThePaletteOthersDoNot) {
    struct {
        uint8_t bpp, flag;
        size_t ports;
    } table[] = {{8, 1, 769}, {16, 4, 0}, {24, 8, 0}, {32, 16, 0}};
    for (auto& row : table) {
        // The port log grows over the whole test, so it is emptied before each mode to count that
        // mode's writes alone.
        fake_pc::state().ports.clear();
        // Bits are rounded up to whole bytes for the pitch: 24 bits give 3 bytes and 1920 per row.
        VIDMODE m = vesa(0x101, 640, 480, row.bpp, row.flag, 640 * ((row.bpp + 7) / 8));
        enter_display_mode(&m);
        EXPECT_EQ(fake_pc::state().ports.size(), row.ports) << int(row.bpp) << " bits";
        EXPECT_EQ(screenSurface.mode, row.flag);
    }
}

TEST_F(DisplayMode, WideScanLinesSpaceTheRowsSizeCountsTheRow) {
    VIDMODE m = vesa(0x176, 640, 480, 32, 16, 5120);
    enter_display_mode(&m);
    // The size is 1228800 bytes of visible pixels, not the 2457600 that 480 rows of 5120 bytes
    // span.
    EXPECT_EQ(screenSurface.size, 640 * 480 * 4);
    EXPECT_EQ(screenSurface.rows[1], flat(0x100000 + 5120));
    EXPECT_EQ(screenSurface.rows[479], flat(0x100000 + 5120 * 479));
}

TEST_F(DisplayMode, UnreachableFrameBufferGivesAScreenWithoutRows) {
    VIDMODE m = vesa(0x121, 320, 240, 32, 16, 1280);
    // The address lies outside the memory window, so pc_linear answers null for it.
    m.frameBuffer = 0x90000000; // nothing there
    enter_display_mode(&m);
    EXPECT_EQ(screenSurface.XRES, 0);
    EXPECT_EQ(screenSurface.YRES, 0);
    // The mode is still recorded; the zero dimensions are what mark the surface as having no rows.
    EXPECT_EQ(screenSurface.mode, 16);
    // a frame then goes nowhere, and nothing breaks
    static uint32_t frame[320 * 240];
    static FRAMEBUFFER source;
    surface_init(&source, frame, 320, 240, 1280, 16);
    present_frame(&source);
}

TEST_F(DisplayMode, RestoreTextModeReleasesOnlyAVesaMapping) {
    VIDMODE vga{};
    vga.isMode13h = 1;
    restore_text_mode(&vga);
    auto& calls = fake_pc::state().interrupts;
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].number, 0x10);
    EXPECT_EQ(calls[0].regs.eax, 3u);

    // `calls` refers to the live log, so clearing it makes the second restore count from zero.
    calls.clear();
    VIDMODE m = vesa(0x121, 320, 240, 32, 16, 1280);
    // The two halves differ from zero, so the split into BX (0x4000) and CX (0x1000) for the DPMI
    // unmapping call can be checked.
    m.frameBuffer = 0x40001000;
    restore_text_mode(&m);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].regs.eax, 3u);
    EXPECT_EQ(calls[1].number, 0x31);
    EXPECT_EQ(calls[1].regs.eax, 0x0801u);
    EXPECT_EQ(calls[1].regs.ebx, 0x4000u);
    EXPECT_EQ(calls[1].regs.ecx, 0x1000u);
}

} // namespace
