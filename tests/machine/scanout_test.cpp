// scanout_test.cpp: the display as an RGB image, in every depth.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "machine_fixture.h"

namespace {

using namespace machine_test;
using machine::Image;
using machine::ScanSource;

// Rows are packed with no padding, so pixel (x, y) starts at byte (y * width + x) * 3; the cast to
// size_t comes first so that the product is not computed in int. Nothing checks the bounds: a test
// must know the image's size before it calls this.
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
    // Each expected colour is the field stretched to 8 bits so that its maximum gives 255. "16-bit
    // half red" is the word 0x8000: its red field is 16 of 31, and 16 * 8 + 16 / 4 = 132. "12-bit
    // 4-4-4 mixed" is 0x018F: the nibbles 1, 8 and F each repeat, giving 0x11, 0x88 and 0xFF.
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
        // No field sizes or positions are set here, so the expected colours depend on the layout
        // that goes with the depth itself.
        ScanSource s;
        s.memory = c.bytes.data();
        s.width = 1, s.height = 1, s.pitch = int(c.bytes.size()), s.bpp = c.bpp;
        Image out;
        machine::scan_out_graphics(s, out);
        // Must stop the test on failure, because pixel() would read past an empty or short buffer.
        ASSERT_EQ(out.rgb.size(), 3u);
        EXPECT_EQ(pixel(out, 0, 0), c.rgb) << c.what;
    }
}

TEST(ScanOut, MasksAndPositionsOfTheMode) {
    // A card that reports 32-bit pixels as R, G, B from the low byte up.
    const uint8_t bytes[] = {0x11, 0x22, 0x33, 0x00};
    ScanSource s;
    s.memory = bytes, s.width = 1, s.height = 1, s.pitch = 4, s.bpp = 32;
    // Read as one little-endian word the pixel is 0x00332211, so red at position 0 is 0x11. The
    // layout that goes with plain 32-bit depth has blue lowest and would swap the two ends, giving
    // 33 22 11.
    s.red_size = 8, s.red_pos = 0, s.green_size = 8, s.green_pos = 8, s.blue_size = 8,
    s.blue_pos = 16;
    Image out;
    machine::scan_out_graphics(s, out);
    EXPECT_EQ(pixel(out, 0, 0), (Rgb{0x11, 0x22, 0x33}));

    // 10 bits a channel: the top 8 bits of each are shown.
    const uint8_t deep[] = {0xFF, 0x03, 0x00, 0x20}; // blue 0x3FF, green 0, red 0x200
    // Width, height, pitch and depth carry over from the first half. The word is 0x200003FF: bits
    // 20 to 29 hold 0x200, and 0x200 >> 2 is 0x80; the blue field 0x3FF >> 2 is 0xFF.
    s.memory = deep;
    s.red_size = 10, s.red_pos = 20, s.green_size = 10, s.green_pos = 10, s.blue_size = 10,
    s.blue_pos = 0;
    machine::scan_out_graphics(s, out);
    EXPECT_EQ(pixel(out, 0, 0), (Rgb{0x80, 0x00, 0xFF}));
}

TEST(ScanOut, EightBitThroughTheDac) {
    std::array<uint8_t, 768> dac{};
    dac[1 * 3 + 0] = 63;                                          // entry 1: (63, 0, 0)
    // DAC entries hold 6 bits a channel, and the expected bytes fit (v << 2) | (v >> 4): 1 gives
    // 4, 32 gives 128 + 2 = 130, 62 gives 248 + 3 = 251, and 63 gives the full 255. A plain shift
    // by two would leave 63 at 252.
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
    // The gap is 0xFF so that a misplaced read shows as white. A scan-out that took the pitch as
    // width * 2 would fetch pixel (0,1) from byte 4, inside the gap, instead of byte 16.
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
    // 80 columns by 25 rows, two bytes a cell: the character, then its attribute with the
    // background in the high nibble and the foreground in the low one. Cells of 8 x 16 pixels make
    // the 640 x 400 image. Cells left at zero are black on black.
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
    // Bit 7 of a glyph row is the leftmost pixel. Row 4 is 0x18, so only x = 3 and x = 4 are white
    // there and the other six show the blue background.
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 8; x++)
            EXPECT_EQ(pixel(out, x, y), (a_rows[y] & (0x80 >> x)) ? white : blue) << x << "," << y;
    // Walks the diagonal of the second cell twice, touching each of its rows and columns. The
    // foreground is black, so one unlit pixel would show up as light grey.
    for (int y = 0; y < 16; y++)
        EXPECT_EQ(pixel(out, 8 + y % 8, y), (Rgb{0, 0, 0})) << "full block in black";
    // The third cell starts at x = 16. Its attribute 0x4E gives foreground 14, yellow, and
    // background 4, red; row 7 crosses the line glyph and row 3 lies above it.
    EXPECT_EQ(pixel(out, 16, 7), (Rgb{255, 255, 0x55})) << "line in yellow";
    EXPECT_EQ(pixel(out, 16, 3), (Rgb{0xAA, 0, 0})) << "red background";
    EXPECT_EQ(pixel(out, 24, 0), white) << "bright white background";
    EXPECT_EQ(pixel(out, 639, 399), (Rgb{0, 0, 0}));
}

TEST(ScanOut, MachineDisplaysEachKind) {
    auto m = make_machine();
    Image out;
    // No mode has been set yet, so this is the display a new machine starts with: the text screen.
    m->scan_out(out);
    EXPECT_EQ(out.width, 640);
    EXPECT_EQ(out.height, 400);

    machine::Registers r;
    r.eax = 0x0013;
    m->interrupt(0x10, r);
    // The write to 0x3C8 selects entry 200; the next three writes to 0x3C9 are its red, green and
    // blue. The order matters, since the DAC counts the components itself.
    m->port_write(0x3C8, 200);
    m->port_write(0x3C9, 63), m->port_write(0x3C9, 0), m->port_write(0x3C9, 0);
    // The last visible pixel, at offset 320 * 199 + 319 = 63999, so an error in width or height
    // would move or lose it.
    m->linear_pointer(0xA0000 + 320 * 199 + 319, 1)[0] = 200;
    m->scan_out(out);
    ASSERT_EQ(out.width, 320);
    ASSERT_EQ(out.height, 200);
    EXPECT_EQ(pixel(out, 319, 199), (Rgb{255, 0, 0}));

    const uint32_t physical = m->card().lfb_base;
    // DPMI function 0800h maps physical memory: the address goes in as BX:CX and the size as
    // SI:DI, here 0x0020:0x0000 or 2 MB. The linear address comes back in BX:CX, and the next line
    // joins its halves.
    auto map = dpmi(*m, 0x0800, physical >> 16, physical & 0xFFFF, 0, 0x0020, 0);
    uint32_t linear = (map.ebx & 0xFFFF) << 16 | (map.ecx & 0xFFFF);
    // VBE function 4F02h sets the mode in BX. Bit 14 (0x4000) asks for the linear frame buffer, so
    // 0x4121 is mode 0x121 seen through the mapping made above.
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
    // The frame is 5120 * 480 = 2457600 bytes while the mapping above asked for 2097152. The
    // pointer has to cover the whole frame, since the write below lands at byte 2455036.
    uint8_t* lfb = m->linear_pointer(linear, 5120 * 480);
    ASSERT_NE(lfb, nullptr) << "a 2.4 MB frame reaches past the 2 MB lock";
    write32(lfb + 479 * 5120 + 639 * 4, 0x000000FF);
    // Byte 2560 is just past the 640 * 4 visible bytes of row 0. With a pitch wrongly taken as
    // 2560 it would become pixel (0,1), which is why the loop below wants row 1 black.
    write32(lfb + 2560, 0x00FFFFFF); // in the gap after row 0
    Image out;
    m->scan_out(out);
    ASSERT_EQ(out.width, 640);
    EXPECT_EQ(pixel(out, 639, 479), (Rgb{0, 0, 255}));
    for (int x = 0; x < 640; x++)
        ASSERT_EQ(pixel(out, x, 1), (Rgb{0, 0, 0})) << x;
}

// Deterministic filler bytes.
std::vector<uint8_t> noise(std::size_t n, uint32_t seed) {
    std::vector<uint8_t> bytes(n);
    uint32_t x = seed;
    for (uint8_t& b : bytes) {
        x = x * 1664525u + 1013904223u;
        b = uint8_t(x >> 24);
    }
    return bytes;
}

// Sizes and positions are in bits, the position counted from the lowest bit of the pixel. In a
// direct-colour row, sizes of 0 stand for the fields that belong to the depth.
struct FormatCase {
    const char* what;
    int bpp;
    uint8_t red_size, red_pos, green_size, green_pos, blue_size, blue_pos;
};

// Every direct-colour and palette layout a card may report, and the depths
// that show black.
const FormatCase kFormats[] = {
    {"8-bit through the DAC", 8, 0, 0, 0, 0, 0, 0},
    {"4-bit planar", 4, 0, 0, 0, 0, 0, 0},
    {"12-bit 4-4-4", 12, 4, 8, 4, 4, 4, 0},
    {"15-bit 5-5-5", 15, 5, 10, 5, 5, 5, 0},
    {"15-bit, the depth's own fields", 15, 0, 0, 0, 0, 0, 0},
    {"16-bit 5-6-5", 16, 5, 11, 6, 5, 5, 0},
    {"16-bit, the depth's own fields", 16, 0, 0, 0, 0, 0, 0},
    {"16-bit 6-5-5 blue first", 16, 6, 0, 5, 6, 5, 11},
    {"16-bit 2-3-3 with gaps", 16, 2, 14, 3, 7, 3, 1},
    {"24-bit B G R", 24, 8, 16, 8, 8, 8, 0},
    {"24-bit R G B", 24, 8, 0, 8, 8, 8, 16},
    {"24-bit, the depth's own fields", 24, 0, 0, 0, 0, 0, 0},
    {"32-bit B G R x", 32, 8, 16, 8, 8, 8, 0},
    {"32-bit R G B x", 32, 8, 0, 8, 8, 8, 16},
    {"32-bit x B G R", 32, 8, 24, 8, 16, 8, 8},
    {"32-bit 10-10-10", 32, 10, 20, 10, 10, 10, 0},
    {"32-bit 12-bit fields", 32, 12, 20, 10, 10, 10, 0},
    {"32-bit, the depth's own fields", 32, 0, 0, 0, 0, 0, 0},
};

// `pitch_extra` is in bytes and is added after the visible row, whatever the depth.
struct SizeCase {
    int width, height, pitch_extra;
};
const SizeCase kSizes[] = {{1, 1, 0}, {3, 2, 0}, {7, 5, 3}, {64, 3, 0}, {17, 4, 64}};

// The table-driven scan-out gives the plain one's image, byte for byte, for
// every layout and size, into an image that held something else before.
TEST(ScanOut, TablePathEqualsThePlainPath) {
    const std::vector<uint8_t> dac = noise(768, 9);
    for (const FormatCase& f : kFormats)
        for (const SizeCase& size : kSizes) {
            // Rounds up to whole bytes: 12 and 15 bits take 2, and the 4-bit case takes 1. The
            // buffer made from this is exactly pitch * height bytes long.
            const int bytes = (f.bpp + 7) / 8;
            const int pitch = size.width * bytes + size.pitch_extra;
            const std::vector<uint8_t> memory =
                noise(std::size_t(pitch) * size.height, uint32_t(f.bpp * 131 + size.width));
            ScanSource s;
            s.memory = memory.data();
            s.width = size.width, s.height = size.height, s.pitch = pitch, s.bpp = f.bpp;
            s.red_size = f.red_size, s.red_pos = f.red_pos, s.green_size = f.green_size;
            s.green_pos = f.green_pos, s.blue_size = f.blue_size, s.blue_pos = f.blue_pos;
            s.dac = dac.data();
            Image plain, fast;
            fast.width = 2, fast.height = 2, fast.rgb.assign(12, 0xA5); // a stale image
            // The plain path is the reference here. This test only shows that the two agree; the
            // colours themselves are pinned by the tests above with values written out by hand.
            machine::scan_out_graphics_plain(s, plain);
            machine::scan_out_graphics(s, fast);
            ASSERT_EQ(fast.width, plain.width) << f.what;
            ASSERT_EQ(fast.height, plain.height) << f.what;
            ASSERT_EQ(fast.rgb, plain.rgb) << f.what << " at " << size.width << "x" << size.height;
            // The same image again over the first, and over a larger one.
            fast.rgb.assign(fast.rgb.size() * 2 + 3, 0x5A);
            // Width and height already match at this point and only the buffer is too long, so the
            // scan-out must set the buffer's length even when the dimensions do not change.
            machine::scan_out_graphics(s, fast);
            ASSERT_EQ(fast.rgb, plain.rgb) << f.what << " over a larger image";
        }
}

// Every 16-bit value of each 16-bit layout, one pixel each.
TEST(ScanOut, TablePathEqualsThePlainPathForEverySixteenBitPixel) {
    std::vector<uint8_t> memory(65536 * 2);
    // Value v sits low byte first at pixel (v & 255, v >> 8), so the 256 x 256 image with a pitch
    // of 512 holds each 16-bit value once.
    for (uint32_t v = 0; v < 65536; v++)
        memory[v * 2] = uint8_t(v), memory[v * 2 + 1] = uint8_t(v >> 8);
    for (const FormatCase& f : kFormats) {
        // Keeps the 12-, 15- and 16-bit layouts, the ones whose pixels take two bytes.
        if (f.bpp < 12 || f.bpp > 16)
            continue;
        ScanSource s;
        s.memory = memory.data();
        s.width = 256, s.height = 256, s.pitch = 512, s.bpp = f.bpp;
        s.red_size = f.red_size, s.red_pos = f.red_pos, s.green_size = f.green_size;
        s.green_pos = f.green_pos, s.blue_size = f.blue_size, s.blue_pos = f.blue_pos;
        Image plain, fast;
        machine::scan_out_graphics_plain(s, plain);
        machine::scan_out_graphics(s, fast);
        EXPECT_EQ(fast.rgb, plain.rgb) << f.what;
    }
}

TEST(ScanOut, NothingToShowIsBlackOverAStaleImage) {
    const std::vector<uint8_t> memory = noise(64, 3);
    ScanSource s;
    // The first scan-out has a null memory pointer, the second has memory but still no palette.
    // Both must give 4 * 2 * 3 = 24 zero bytes and leave nothing of the 100 stale ones.
    s.width = 4, s.height = 2, s.pitch = 8, s.bpp = 8; // no memory, then no DAC
    Image out;
    out.rgb.assign(100, 0xFF);
    machine::scan_out_graphics(s, out);
    EXPECT_EQ(out.rgb, std::vector<uint8_t>(24, 0));
    s.memory = memory.data();
    out.rgb.assign(100, 0xFF);
    machine::scan_out_graphics(s, out);
    EXPECT_EQ(out.rgb, std::vector<uint8_t>(24, 0)) << "8-bit without a DAC";
}

// Sets `mode` (a BIOS mode below 100h, else a VESA mode with its linear
// frame buffer) and fills the display memory it shows and the DAC with
// noise; false when the card refuses the mode.
bool show_noise(machine::Machine& m, uint16_t mode, uint32_t seed) {
    machine::Registers r;
    r.eax = mode < 0x100 ? mode : 0x4F02, r.ebx = 0x4000u | mode;
    m.interrupt(0x10, r);
    // Only the VBE call reports a status, 004Fh for success. The old BIOS mode set returns none,
    // so modes below 0x100 are taken as set.
    if (mode >= 0x100 && (r.eax & 0xFFFF) != 0x004F)
        return false;
    m.port_write(0x3C8, 0);
    for (uint8_t v : noise(768, seed))
        m.port_write(0x3C9, v);
    // Which memory to fill follows from what the machine says it displays, not from the mode
    // number.
    const machine::DisplayMode shown = m.display_mode();
    uint8_t* memory = nullptr;
    uint32_t bytes = 0;
    if (shown.kind == machine::DisplayKind::Text) {
        bytes = machine::kTextScreenBytes;
        memory = m.linear_pointer(machine::kTextScreenAddress, bytes);
    } else if (shown.kind == machine::DisplayKind::Mode13h) {
        bytes = 0x10000;
        memory = m.linear_pointer(0xA0000, bytes);
    } else {
        const uint32_t physical = m.card().lfb_base;
        auto map = dpmi(m, 0x0800, physical >> 16, physical & 0xFFFF, 0, 0x0020, 0);
        const uint32_t linear = (map.ebx & 0xFFFF) << 16 | (map.ecx & 0xFFFF);
        for (const machine::CardMode& listed : m.card().modes)
            if (listed.number == mode) {
                const machine::CardMode resolved = machine::resolved_mode(listed);
                // Fills 64 bytes past the last scan line as well, but no more than the card's
                // video memory holds.
                bytes = std::min<uint32_t>(uint32_t(resolved.pitch) * resolved.height + 64,
                                           machine::video_memory_bytes(m.card()));
            }
        memory = m.linear_pointer(linear, bytes);
    }
    if (!memory)
        return false;
    // The next seed, so the memory does not repeat the byte sequence just sent to the DAC.
    const std::vector<uint8_t> filler = noise(bytes, seed + 1);
    std::memcpy(memory, filler.data(), bytes);
    return true;
}

// A snapshot scans out to the machine's own image in every mode of every
// card, and keeps that image when the display changes after it.
TEST(ScanOut, SnapshotGivesTheMachinesImageInEveryMode) {
    for (const std::string& name : every_card()) {
        auto m = make_machine(name.c_str());
        // Text mode 3 and mode 13h are tried on every card. Listed modes join only with a linear
        // frame buffer, as show_noise() asks for one, and 0x13 is skipped so that it is not run
        // twice.
        std::vector<uint16_t> modes = {3, 0x13};
        for (const machine::CardMode& mode : m->card().modes)
            if (mode.lfb && mode.number != 0x13)
                modes.push_back(mode.number);
        // Shared by all modes of a card, so each snapshot is taken over the previous one and must
        // not keep its size or contents.
        machine::DisplaySnapshot snapshot;
        for (uint16_t mode : modes) {
            if (!show_noise(*m, mode, mode))
                continue;
            Image expected, got;
            m->scan_out(expected);
            m->snapshot(snapshot);
            EXPECT_EQ(snapshot.mode.name(), m->display_mode().name());
            // Sets the same mode again with other noise. A snapshot that still pointed into the
            // machine's memory or DAC would now give a different image from `expected`.
            show_noise(*m, mode, mode + 7u); // the display moves on
            machine::scan_out(snapshot, got);
            ASSERT_EQ(got.width, expected.width) << name << " " << snapshot.mode.name();
            ASSERT_EQ(got.height, expected.height) << name << " " << snapshot.mode.name();
            ASSERT_EQ(got.rgb, expected.rgb) << name << " " << snapshot.mode.name();
        }
    }
}

TEST(ScanOut, SnapshotTooShortForItsModeShowsBlack) {
    machine::DisplaySnapshot d;
    d.mode.kind = machine::DisplayKind::Vesa;
    // Two scan lines of 16 bytes need 32, and the snapshot holds 20. Although the first row is
    // complete, the whole image is black: 4 * 2 * 3 = 24 zero bytes.
    d.width = 4, d.height = 2, d.pitch = 16, d.bpp = 32;
    d.memory.assign(20, 0xFF); // 24 bytes shown
    Image out;
    machine::scan_out(d, out);
    EXPECT_EQ(out.width, 4);
    EXPECT_EQ(out.rgb, std::vector<uint8_t>(24, 0));
    // The same 20 bytes are far below the 4000 of a text screen. Here the result is an empty
    // image, and the 24 bytes of the previous one must go.
    d.mode.kind = machine::DisplayKind::Text;
    machine::scan_out(d, out);
    EXPECT_TRUE(out.rgb.empty());
}

TEST(ScanOut, ImageHashIsFnv1a64) {
    Image empty;
    // With no bytes to mix in, the hash is the FNV-1a starting value.
    EXPECT_EQ(machine::image_hash(empty), 0xcbf29ce484222325ull);
    Image one;
    one.width = 1, one.height = 1, one.rgb = {'a', 'b', 'c'};
    // The result is the hash of the three bytes alone, so the width and height take no part in it.
    EXPECT_EQ(machine::image_hash(one), 0xe71fa2190541574bull); // FNV-1a 64 of "abc"
}

} // namespace
