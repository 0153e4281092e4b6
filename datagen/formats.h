// formats.h: the limits of every data file the show reads, in one place.
// Each constant is what the show's loader expects; the generator, the PNG
// converter and the checker all work from these numbers.
#pragma once

#include <cstddef>

namespace datagen {

// Raw 24-bit images: no header, red, green, blue per pixel, rows from the top.
constexpr int RAW_BYTES_PER_PIXEL = 3;

// Sprites "blue.raw" "red.raw" "yellow.raw" "green.raw" "white.raw".
constexpr int SPRITE_SIZE = 64;
constexpr int SPRITE_COUNT = 5;
constexpr std::size_t SPRITE_FILE_BYTES = SPRITE_SIZE * SPRITE_SIZE * RAW_BYTES_PER_PIXEL; // 12,288

// Tunnel textures "mtun1.raw" (cylinder) and "mtun2.raw" (sphere).
constexpr int TEXTURE_SIZE = 256;
constexpr std::size_t TEXTURE_FILE_BYTES =
    TEXTURE_SIZE * TEXTURE_SIZE * RAW_BYTES_PER_PIXEL; // 196,608

// Logo mask "kv9lo3.raw": one byte per pixel of the 320 x 240 frame, non-zero is logo.
constexpr int LOGO_WIDTH = 320;
constexpr int LOGO_HEIGHT = 240;
constexpr std::size_t LOGO_FILE_BYTES = LOGO_WIDTH * LOGO_HEIGHT; // 76,800
constexpr unsigned char LOGO_INK = 255;

// Fixed font "rom1474.raw": 8 x 15 glyphs for codes 32 to 90 in a 474 x 15 strip.
constexpr int FIXED_GLYPH_WIDTH = 8;
constexpr int FIXED_GLYPH_HEIGHT = 15;
constexpr int FIXED_FIRST_CODE = 32;
constexpr int FIXED_LAST_CODE = 90;
constexpr int FIXED_STRIP_WIDTH = 474;
constexpr std::size_t FIXED_FILE_BYTES = FIXED_STRIP_WIDTH * FIXED_GLYPH_HEIGHT; // 7,110
constexpr unsigned char FIXED_SHADE_BRIGHTEST = 0;
constexpr unsigned char FIXED_SHADE_FAINTEST = 6;
constexpr unsigned char FIXED_TRANSPARENT = 7;

// Proportional font "f2_842.raw": 842 x 28 strip, rows 0 to 25 glyphs (0 is ink),
// row 26 unused, row 27 the marker row (0 opens a glyph and closes it after its
// last column, every other byte non-zero).
constexpr int PROP_STRIP_WIDTH = 842;
constexpr int PROP_STRIP_HEIGHT = 28;
constexpr int PROP_GLYPH_ROWS = 26;
constexpr int PROP_MARKER_ROW = 27;
constexpr int PROP_FIRST_CODE = 32;
constexpr int PROP_LAST_CODE = 90;
constexpr std::size_t PROP_FILE_BYTES = PROP_STRIP_WIDTH * PROP_STRIP_HEIGHT; // 23,576
constexpr unsigned char PROP_INK = 0;
constexpr unsigned char PROP_BACKGROUND = 255;
constexpr unsigned char PROP_MARK = 0;
constexpr unsigned char PROP_NO_MARK = 255;
// Any row of the opening act holds at most 20 characters and must fit the
// 300 pixels right of its x = 10: no glyph of those rows may be wider than 15.
constexpr int PROP_ROW_MAX_CHARS = 20;
constexpr int PROP_ROW_MAX_PIXELS = 300;
constexpr const char* PROP_ROW_CHARSET = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ,-!";

// Dot glyph strip "courier.raw": 58 glyphs of 16 x 16 in the order below.
constexpr int DOT_GLYPH_SIZE = 16;
constexpr int DOT_GLYPH_COUNT = 58;
constexpr int DOT_STRIP_WIDTH = DOT_GLYPH_SIZE * DOT_GLYPH_COUNT;        // 928
constexpr std::size_t DOT_FILE_BYTES = DOT_STRIP_WIDTH * DOT_GLYPH_SIZE; // 14,848
constexpr const char* GLYPH_ORDER = "abcdefghijklmnopqrstuvwxyz0123456789(){}[]!@# %^&*:+=-,.<>";
constexpr unsigned char DOT_LIT = 255;

// Text pages "txt1.txt": 456 records of 25 characters, carriage return, line feed.
constexpr int PAGE_RECORDS = 456;
constexpr int PAGE_COLUMNS = 25;
constexpr int PAGE_RECORD_BYTES = 27;
constexpr int PAGE_LINES_SHOWN = 10;
constexpr std::size_t PAGE_FILE_BYTES = PAGE_RECORDS * PAGE_RECORD_BYTES; // 12,312

// Music "dnb7.xm": an Extended Module whose effect W (32) carries the sync bytes.
constexpr int XM_SYNC_EFFECT = 32;
constexpr double MUSIC_MIN_SECONDS = 120.0;
constexpr double MUSIC_MAX_SECONDS = 240.0;

// The thirteen files, by the bare names the show opens.
enum class Format { Module, Logo, FixedFont, PropFont, DotFont, Pages, Sprite, Texture };

struct DataFile {
    const char* name;
    Format format;
};

constexpr DataFile DATA_FILES[] = {
    {"dnb7.xm", Format::Module},        {"kv9lo3.raw", Format::Logo},
    {"rom1474.raw", Format::FixedFont}, {"f2_842.raw", Format::PropFont},
    {"courier.raw", Format::DotFont},   {"txt1.txt", Format::Pages},
    {"blue.raw", Format::Sprite},       {"red.raw", Format::Sprite},
    {"yellow.raw", Format::Sprite},     {"green.raw", Format::Sprite},
    {"white.raw", Format::Sprite},      {"mtun1.raw", Format::Texture},
    {"mtun2.raw", Format::Texture},
};
constexpr int DATA_FILE_COUNT = sizeof(DATA_FILES) / sizeof(DATA_FILES[0]);

} // namespace datagen
