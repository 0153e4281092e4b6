// scanout.cpp: turns display memory into an RGB image.
#include "machine/font.h"
#include "machine/machine.h"

namespace machine {

namespace {

// The 16 CGA colours of the text mode.
constexpr uint8_t kCga[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF}};

// A channel of `size` bits widened to 8 by repeating its bits, so that the
// largest value becomes 255 (5 bits: 31 -> 255, 16 -> 132).
uint8_t widen(uint32_t value, int size) {
    if (size <= 0)
        return 0;
    if (size >= 8)
        return uint8_t(value >> (size - 8));
    uint32_t wide = 0;
    int bits = 0;
    while (bits < 8)
        wide = wide << size | value, bits += size;
    return uint8_t(wide >> (bits - 8));
}

uint32_t mask(int size) {
    return size >= 32 ? 0xFFFFFFFFu : (1u << size) - 1;
}

} // namespace

void scan_out_graphics(const ScanSource& s, Image& out) {
    out.width = s.width, out.height = s.height;
    out.rgb.assign(std::size_t(s.width) * s.height * 3, 0);
    if (!s.memory || s.width <= 0 || s.height <= 0)
        return;
    uint8_t* o = out.rgb.data();
    if (s.bpp == 8) {
        for (int y = 0; y < s.height; y++) {
            const uint8_t* row = s.memory + std::size_t(y) * s.pitch;
            for (int x = 0; x < s.width; x++, o += 3) {
                if (!s.dac)
                    continue;
                const uint8_t* e = s.dac + row[x] * 3;
                for (int c = 0; c < 3; c++) // 6-bit DAC values widened to 8
                    o[c] = uint8_t((e[c] & 0x3F) << 2 | (e[c] & 0x3F) >> 4);
            }
        }
        return;
    }
    if (s.bpp < 8 || s.bpp > 32)
        return; // planar and unknown depths show black
    int red_size = s.red_size, red_pos = s.red_pos, green_size = s.green_size,
        green_pos = s.green_pos, blue_size = s.blue_size, blue_pos = s.blue_pos;
    if (red_size + green_size + blue_size == 0) { // no fields given: the depth's usual ones
        CardMode m;
        m.bpp = uint8_t(s.bpp);
        m.width = 1;
        m = resolved_mode(m);
        red_size = m.red_size, red_pos = m.red_pos, green_size = m.green_size;
        green_pos = m.green_pos, blue_size = m.blue_size, blue_pos = m.blue_pos;
    }
    const int bytes = (s.bpp + 7) / 8;
    const uint32_t red_mask = mask(red_size), green_mask = mask(green_size),
                   blue_mask = mask(blue_size);
    for (int y = 0; y < s.height; y++) {
        const uint8_t* p = s.memory + std::size_t(y) * s.pitch;
        for (int x = 0; x < s.width; x++, o += 3, p += bytes) {
            uint32_t v = 0;
            for (int b = 0; b < bytes; b++)
                v |= uint32_t(p[b]) << (8 * b);
            o[0] = widen(v >> red_pos & red_mask, red_size);
            o[1] = widen(v >> green_pos & green_mask, green_size);
            o[2] = widen(v >> blue_pos & blue_mask, blue_size);
        }
    }
}

// Attribute bit 7 selects a bright background (the 16-background setting of
// the VGA) rather than blinking, so every cell shows steadily. No cursor is
// drawn: the image depends on display memory alone.
void scan_out_text(const uint8_t* cells, Image& out) {
    out.width = 640, out.height = 400;
    out.rgb.assign(640 * 400 * 3, 0);
    for (int row = 0; row < 25; row++)
        for (int column = 0; column < 80; column++) {
            const uint8_t character = cells[(row * 80 + column) * 2];
            const uint8_t attribute = cells[(row * 80 + column) * 2 + 1];
            const uint8_t* fg = kCga[attribute & 0x0F];
            const uint8_t* bg = kCga[attribute >> 4];
            for (int y = 0; y < 16; y++) {
                uint8_t bits = kCp437Font[character * 16 + y];
                uint8_t* o = out.rgb.data() + ((row * 16 + y) * 640 + column * 8) * 3;
                for (int x = 0; x < 8; x++, o += 3) {
                    const uint8_t* c = (bits & (0x80 >> x)) ? fg : bg;
                    o[0] = c[0], o[1] = c[1], o[2] = c[2];
                }
            }
        }
}

uint64_t image_hash(const Image& image) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (uint8_t byte : image.rgb) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

} // namespace machine
