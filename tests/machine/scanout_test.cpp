// scanout_test.cpp: the display as an RGB image, in every depth.
#include <array>
#include <vector>

#include "machine_fixture.h"

namespace {

using namespace machine_test;
using machine::Image;
using machine::ScanSource;

std::array<uint8_t, 3> pixel(const Image& image, int x, int y) {
    const uint8_t* p = image.rgb.data() + (std::size_t(y) * image.width + x) * 3;
    return {p[0], p[1], p[2]};
}

using Rgb = std::array<uint8_t, 3>;

struct DepthCase {
    const char* what;
    int bpp;
    std::vector<uint8_t> bytes; // one pixel, little-endian
    Rgb rgb;
};

TEST(ScanOut, DirectColourDepths) {
    const DepthCase cases[] = {
        {"16-bit red", 16, {0x00, 0xF8}, {255, 0, 0}},
        {"16-bit green", 16, {0xE0, 0x07}, {0, 255, 0}},
        {"16-bit blue", 16, {0x1F, 0x00}, {0, 0, 255}},
        {"16-bit half red", 16, {0x00, 0x80}, {132, 0, 0}},
        {"15-bit red", 15, {0x00, 0x7C}, {255, 0, 0}},
        {"15-bit green", 15, {0xE0, 0x03}, {0, 255, 0}},
        {"15-bit top bit ignored", 15, {0x1F, 0x80}, {0, 0, 255}},
        {"24-bit B G R", 24, {0x10, 0x20, 0x30}, {0x30, 0x20, 0x10}},
        {"32-bit orange", 32, {0x00, 0x80, 0xFF, 0x00}, {255, 128, 0}},
        {"32-bit top byte ignored", 32, {0x01, 0x02, 0x03, 0xFF}, {3, 2, 1}},
        {"12-bit 4-4-4 red", 12, {0x00, 0x0F}, {255, 0, 0}},
        {"12-bit 4-4-4 mixed", 12, {0x8F, 0x01}, {0x11, 0x88, 0xFF}},
    };
    for (const DepthCase& c : cases) {
        ScanSource s;
        s.memory = c.bytes.data();
        s.width = 1, s.height = 1, s.pitch = int(c.bytes.size()), s.bpp = c.bpp;
        Image out;
        machine::scan_out_graphics(s, out);
        ASSERT_EQ(out.rgb.size(), 3u);
        EXPECT_EQ(pixel(out, 0, 0), c.rgb) << c.what;
    }
}

TEST(ScanOut, MasksAndPositionsOfTheMode) {
    // A card that reports 32-bit pixels as R, G, B from the low byte up.
    const uint8_t bytes[] = {0x11, 0x22, 0x33, 0x00};
    ScanSource s;
    s.memory = bytes, s.width = 1, s.height = 1, s.pitch = 4, s.bpp = 32;
    s.red_size = 8, s.red_pos = 0, s.green_size = 8, s.green_pos = 8, s.blue_size = 8,
    s.blue_pos = 16;
    Image out;
    machine::scan_out_graphics(s, out);
    EXPECT_EQ(pixel(out, 0, 0), (Rgb{0x11, 0x22, 0x33}));

    // 10 bits a channel: the top 8 bits of each are shown.
    const uint8_t deep[] = {0xFF, 0x03, 0x00, 0x20}; // blue 0x3FF, green 0, red 0x200
    s.memory = deep;
    s.red_size = 10, s.red_pos = 20, s.green_size = 10, s.green_pos = 10, s.blue_size = 10,
    s.blue_pos = 0;
    machine::scan_out_graphics(s, out);
    EXPECT_EQ(pixel(out, 0, 0), (Rgb{0x80, 0x00, 0xFF}));
}

TEST(ScanOut, EightBitThroughTheDac) {
    std::array<uint8_t, 768> dac{};
    dac[1 * 3 + 0] = 63;                                          // entry 1: (63, 0, 0)
    dac[2 * 3 + 0] = 1, dac[2 * 3 + 1] = 32, dac[2 * 3 + 2] = 62; // entry 2
    const uint8_t bytes[] = {1, 2, 0};
    ScanSource s;
    s.memory = bytes, s.width = 3, s.height = 1, s.pitch = 3, s.bpp = 8, s.dac = dac.data();
    Image out;
    machine::scan_out_graphics(s, out);
    EXPECT_EQ(pixel(out, 0, 0), (Rgb{255, 0, 0}));
    EXPECT_EQ(pixel(out, 1, 0), (Rgb{4, 130, 251}));
    EXPECT_EQ(pixel(out, 2, 0), (Rgb{0, 0, 0}));
}

TEST(ScanOut, PitchWiderThanTheRowLeavesTheGapUnseen) {
    std::vector<uint8_t> memory(16 * 2, 0xFF); // two rows of 16 bytes; 2 pixels of 16 bits used
    memory[0] = 0x00, memory[1] = 0xF8;        // (0,0) red
    memory[2] = 0xE0, memory[3] = 0x07;        // (1,0) green
    memory[16] = 0x1F, memory[17] = 0x00;      // (0,1) blue
    memory[18] = 0x00, memory[19] = 0x00;      // (1,1) black
    ScanSource s;
    s.memory = memory.data(), s.width = 2, s.height = 2, s.pitch = 16, s.bpp = 16;
    Image out;
    machine::scan_out_graphics(s, out);
    ASSERT_EQ(out.width, 2);
    ASSERT_EQ(out.height, 2);
    EXPECT_EQ(pixel(out, 0, 0), (Rgb{255, 0, 0}));
    EXPECT_EQ(pixel(out, 1, 0), (Rgb{0, 255, 0}));
    EXPECT_EQ(pixel(out, 0, 1), (Rgb{0, 0, 255}));
    EXPECT_EQ(pixel(out, 1, 1), (Rgb{0, 0, 0}));
}

TEST(ScanOut, TextCellsInCgaColoursWithTheirGlyph) {
    std::vector<uint8_t> cells(4000, 0);
    cells[0] = 'A', cells[1] = 0x1F;  // bright white on blue
    cells[2] = 0xDB, cells[3] = 0x70; // full block, black on light grey
    cells[4] = 0xC4, cells[5] = 0x4E; // horizontal line, yellow on red
    cells[6] = ' ', cells[7] = 0xF0;  // bright background (bit 7 is intensity)
    Image out;
    machine::scan_out_text(cells.data(), out);
    ASSERT_EQ(out.width, 640);
    ASSERT_EQ(out.height, 400);
    // GNU Unifont's 'A': rows 4 to 13 are 18 24 24 42 42 7E 42 42 42 42.
    const uint8_t a_rows[16] = {0,    0,    0,    0,    0x18, 0x24, 0x24, 0x42,
                                0x42, 0x7E, 0x42, 0x42, 0x42, 0x42, 0,    0};
    const Rgb white{255, 255, 255}, blue{0, 0, 0xAA};
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 8; x++)
            EXPECT_EQ(pixel(out, x, y), (a_rows[y] & (0x80 >> x)) ? white : blue) << x << "," << y;
    for (int y = 0; y < 16; y++)
        EXPECT_EQ(pixel(out, 8 + y % 8, y), (Rgb{0, 0, 0})) << "full block in black";
    EXPECT_EQ(pixel(out, 16, 7), (Rgb{255, 255, 0x55})) << "line in yellow";
    EXPECT_EQ(pixel(out, 16, 3), (Rgb{0xAA, 0, 0})) << "red background";
    EXPECT_EQ(pixel(out, 24, 0), white) << "bright white background";
    EXPECT_EQ(pixel(out, 639, 399), (Rgb{0, 0, 0}));
}

TEST(ScanOut, MachineDisplaysEachKind) {
    auto m = make_machine();
    Image out;
    m->scan_out(out);
    EXPECT_EQ(out.width, 640);
    EXPECT_EQ(out.height, 400);

    machine::Registers r;
    r.eax = 0x0013;
    m->interrupt(0x10, r);
    m->port_write(0x3C8, 200);
    m->port_write(0x3C9, 63), m->port_write(0x3C9, 0), m->port_write(0x3C9, 0);
    m->linear_pointer(0xA0000 + 320 * 199 + 319, 1)[0] = 200;
    m->scan_out(out);
    ASSERT_EQ(out.width, 320);
    ASSERT_EQ(out.height, 200);
    EXPECT_EQ(pixel(out, 319, 199), (Rgb{255, 0, 0}));

    const uint32_t physical = m->card().lfb_base;
    auto map = dpmi(*m, 0x0800, physical >> 16, physical & 0xFFFF, 0, 0x0020, 0);
    uint32_t linear = (map.ebx & 0xFFFF) << 16 | (map.ecx & 0xFFFF);
    r.eax = 0x4F02, r.ebx = 0x4121;
    m->interrupt(0x10, r);
    uint8_t* lfb = m->linear_pointer(linear, 320 * 240 * 4);
    ASSERT_NE(lfb, nullptr);
    write32(lfb + (10 * 320 + 5) * 4, 0x00FF8000);
    m->scan_out(out);
    ASSERT_EQ(out.width, 320);
    ASSERT_EQ(out.height, 240);
    EXPECT_EQ(pixel(out, 5, 10), (Rgb{255, 128, 0}));
    EXPECT_EQ(pixel(out, 6, 10), (Rgb{0, 0, 0}));
}

TEST(ScanOut, WidePitchModeOfTheMachine) {
    auto m = make_machine("wide");
    const uint32_t physical = m->card().lfb_base;
    auto map = dpmi(*m, 0x0800, physical >> 16, physical & 0xFFFF, 0, 0x0020, 0);
    uint32_t linear = (map.ebx & 0xFFFF) << 16 | (map.ecx & 0xFFFF);
    machine::Registers r;
    r.eax = 0x4F02, r.ebx = 0x4176; // 640 x 480 x 32, 5120 bytes a scan line
    m->interrupt(0x10, r);
    ASSERT_EQ(r.eax & 0xFFFF, 0x004Fu);
    uint8_t* lfb = m->linear_pointer(linear, 5120 * 480);
    ASSERT_NE(lfb, nullptr) << "a 2.4 MB frame reaches past the 2 MB lock";
    write32(lfb + 479 * 5120 + 639 * 4, 0x000000FF);
    write32(lfb + 2560, 0x00FFFFFF); // in the gap after row 0
    Image out;
    m->scan_out(out);
    ASSERT_EQ(out.width, 640);
    EXPECT_EQ(pixel(out, 639, 479), (Rgb{0, 0, 255}));
    for (int x = 0; x < 640; x++)
        ASSERT_EQ(pixel(out, x, 1), (Rgb{0, 0, 0})) << x;
}

TEST(ScanOut, ImageHashIsFnv1a64) {
    Image empty;
    EXPECT_EQ(machine::image_hash(empty), 0xcbf29ce484222325ull);
    Image one;
    one.width = 1, one.height = 1, one.rgb = {'a', 'b', 'c'};
    EXPECT_EQ(machine::image_hash(one), 0xe71fa2190541574bull); // FNV-1a 64 of "abc"
}

} // namespace
