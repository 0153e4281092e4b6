// scanout.cpp: turns display memory into an RGB image.
#include "machine/font.h"
#include "machine/machine.h"

#include <algorithm>
#include <cstring>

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

// One colour field of a direct-colour pixel, widened to 8 bits through a
// table when it is 8 bits or narrower.
struct Channel {
    int size, pos;
    uint32_t bits;
    uint8_t table[256];
    Channel(int size_, int pos_) : size(size_), pos(pos_), bits(mask(size_)) {
        for (uint32_t v = 0; v < 256; v++)
            table[v] = widen(v & bits, size);
    }
    uint8_t operator()(uint32_t pixel) const {
        uint32_t v = pixel >> pos & bits;
        return size <= 8 ? table[v] : uint8_t(v >> (size - 8));
    }
};

template <int Bytes>
void direct_rows(const ScanSource& s, const Channel& red, const Channel& green, const Channel& blue,
                 uint8_t* o) {
    for (int y = 0; y < s.height; y++) {
        const uint8_t* p = s.memory + std::size_t(y) * s.pitch;
        for (int x = 0; x < s.width; x++, o += 3, p += Bytes) {
            uint32_t v = p[0] | uint32_t(p[1]) << 8;
            if constexpr (Bytes >= 3)
                v |= uint32_t(p[2]) << 16;
            if constexpr (Bytes == 4)
                v |= uint32_t(p[3]) << 24;
            o[0] = red(v), o[1] = green(v), o[2] = blue(v);
        }
    }
}

// The fields of a direct-colour source: the mode's, or the depth's usual
// ones when it gives none.
void direct_fields(const ScanSource& s, int& red_size, int& red_pos, int& green_size,
                   int& green_pos, int& blue_size, int& blue_pos) {
    red_size = s.red_size, red_pos = s.red_pos, green_size = s.green_size;
    green_pos = s.green_pos, blue_size = s.blue_size, blue_pos = s.blue_pos;
    if (red_size + green_size + blue_size == 0) { // no fields given: the depth's usual ones
        CardMode m;
        m.bpp = uint8_t(s.bpp);
        m.width = 1;
        m = resolved_mode(m);
        red_size = m.red_size, red_pos = m.red_pos, green_size = m.green_size;
        green_pos = m.green_pos, blue_size = m.blue_size, blue_pos = m.blue_pos;
    }
}

uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Every pixel of the image through `convert` (the pixel's first byte ->
// its R | G << 8 | B << 16): four pixels a step in three 32-bit stores,
// the rest of a row a byte at a time.
template <int Bytes, typename Convert>
void convert_rows(const ScanSource& s, uint8_t* o, Convert convert) {
    for (int y = 0; y < s.height; y++) {
        const uint8_t* p = s.memory + std::size_t(y) * s.pitch;
        int x = 0;
        for (; x + 4 <= s.width; x += 4, o += 12, p += 4 * Bytes) {
            const uint32_t a = convert(p), b = convert(p + Bytes), c = convert(p + 2 * Bytes),
                           d = convert(p + 3 * Bytes);
            const uint64_t low = a | uint64_t(b) << 24 | uint64_t(c) << 48;
            const uint32_t high = c >> 16 | d << 8;
            std::memcpy(o, &low, 8);
            std::memcpy(o + 8, &high, 4);
        }
        for (; x < s.width; x++, o += 3, p += Bytes) {
            const uint32_t rgb = convert(p);
            o[0] = uint8_t(rgb), o[1] = uint8_t(rgb >> 8), o[2] = uint8_t(rgb >> 16);
        }
    }
}

} // namespace

// The same image as scan_out_graphics_plain, a pixel at a time through
// tables. A direct-colour channel is its field's bits widened by repeating
// them: shifts and ORs of disjoint bits, so the colour of a pixel is the OR
// of the colours of its bytes alone, each taken from a table of 256.
void scan_out_graphics(const ScanSource& s, Image& out) {
    out.width = s.width, out.height = s.height;
    const std::size_t size =
        s.width > 0 && s.height > 0 ? std::size_t(s.width) * std::size_t(s.height) * 3 : 0;
    out.rgb.resize(size);
    const auto black = [&] { std::fill(out.rgb.begin(), out.rgb.end(), uint8_t(0)); };
    if (!s.memory || size == 0)
        return black();
    uint8_t* o = out.rgb.data();
    if (s.bpp == 8) {
        if (!s.dac)
            return black();
        uint32_t colours[256];
        for (int i = 0; i < 256; i++) {
            uint32_t rgb = 0;
            for (int c = 0; c < 3; c++) { // 6-bit DAC values widened to 8
                const uint32_t v = s.dac[i * 3 + c] & 0x3F;
                rgb |= (v << 2 | v >> 4) << (8 * c);
            }
            colours[i] = rgb;
        }
        convert_rows<1>(s, o, [&](const uint8_t* p) { return colours[*p]; });
        return;
    }
    if (s.bpp < 8 || s.bpp > 32)
        return black(); // planar and unknown depths show black
    int red_size, red_pos, green_size, green_pos, blue_size, blue_pos;
    direct_fields(s, red_size, red_pos, green_size, green_pos, blue_size, blue_pos);
    const int bytes = (s.bpp + 7) / 8;
    if (bytes >= 3 && red_size == 8 && red_pos == 16 && green_size == 8 && green_pos == 8 &&
        blue_size == 8 && blue_pos == 0) { // the common B, G, R byte order
        const auto swap = [](uint32_t v) { return __builtin_bswap32(v) >> 8; }; // B G R x
        if (bytes == 4)
            convert_rows<4>(s, o, [&](const uint8_t* p) { return swap(load32(p)); });
        else
            convert_rows<3>(s, o, [&](const uint8_t* p) {
                return swap(p[0] | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16);
            });
        return;
    }
    Channel red(red_size, red_pos), green(green_size, green_pos), blue(blue_size, blue_pos);
    uint32_t table[4][256];
    for (int k = 0; k < bytes; k++)
        for (uint32_t v = 0; v < 256; v++) {
            const uint32_t pixel = v << (8 * k);
            table[k][v] = red(pixel) | uint32_t(green(pixel)) << 8 | uint32_t(blue(pixel)) << 16;
        }
    switch (bytes) {
    case 2:
        convert_rows<2>(s, o, [&](const uint8_t* p) { return table[0][p[0]] | table[1][p[1]]; });
        break;
    case 3:
        convert_rows<3>(s, o, [&](const uint8_t* p) {
            return table[0][p[0]] | table[1][p[1]] | table[2][p[2]];
        });
        break;
    default:
        convert_rows<4>(s, o, [&](const uint8_t* p) {
            return table[0][p[0]] | table[1][p[1]] | table[2][p[2]] | table[3][p[3]];
        });
        break;
    }
}

// The image a pixel and a channel at a time: the reference of
// scan_out_graphics.
void scan_out_graphics_plain(const ScanSource& s, Image& out) {
    out.width = s.width, out.height = s.height;
    out.rgb.assign(std::size_t(s.width) * s.height * 3, 0);
    if (!s.memory || s.width <= 0 || s.height <= 0)
        return;
    uint8_t* o = out.rgb.data();
    if (s.bpp == 8) {
        if (!s.dac)
            return;
        uint8_t colours[256][3];
        for (int i = 0; i < 256; i++)
            for (int c = 0; c < 3; c++) { // 6-bit DAC values widened to 8
                uint8_t v = s.dac[i * 3 + c] & 0x3F;
                colours[i][c] = uint8_t(v << 2 | v >> 4);
            }
        for (int y = 0; y < s.height; y++) {
            const uint8_t* row = s.memory + std::size_t(y) * s.pitch;
            for (int x = 0; x < s.width; x++, o += 3) {
                const uint8_t* c = colours[row[x]];
                o[0] = c[0], o[1] = c[1], o[2] = c[2];
            }
        }
        return;
    }
    if (s.bpp < 8 || s.bpp > 32)
        return; // planar and unknown depths show black
    int red_size, red_pos, green_size, green_pos, blue_size, blue_pos;
    direct_fields(s, red_size, red_pos, green_size, green_pos, blue_size, blue_pos);
    const int bytes = (s.bpp + 7) / 8;
    if (bytes >= 3 && red_size == 8 && red_pos == 16 && green_size == 8 && green_pos == 8 &&
        blue_size == 8 && blue_pos == 0) { // the common B, G, R byte order: copy the bytes
        for (int y = 0; y < s.height; y++) {
            const uint8_t* p = s.memory + std::size_t(y) * s.pitch;
            for (int x = 0; x < s.width; x++, o += 3, p += bytes)
                o[0] = p[2], o[1] = p[1], o[2] = p[0];
        }
        return;
    }
    Channel red(red_size, red_pos), green(green_size, green_pos), blue(blue_size, blue_pos);
    switch (bytes) {
    case 2:
        direct_rows<2>(s, red, green, blue, o);
        break;
    case 3:
        direct_rows<3>(s, red, green, blue, o);
        break;
    default:
        direct_rows<4>(s, red, green, blue, o);
        break;
    }
}

// Attribute bit 7 selects a bright background (the 16-background setting of
// the VGA) rather than blinking, so every cell shows steadily. No cursor is
// drawn: the image depends on display memory alone.
void scan_out_text(const uint8_t* cells, Image& out) {
    out.width = 640, out.height = 400;
    out.rgb.resize(640 * 400 * 3); // every byte written below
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
