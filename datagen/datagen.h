// datagen.h: the generator of the show's data files. Every file is made from
// code and from fonts of Debian packages; the same build makes the same bytes.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "datagen/formats.h"

namespace datagen {

using Bytes = std::vector<uint8_t>;

// A generator failure: one line for the user.
struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// --- fonts.cpp ----------------------------------------------------------------
// The Debian font file `file`, or Error naming `package` when it is missing.
std::string font_path(const std::string& file, const std::string& package);
Bytes make_fixed_font();       // "rom1474.raw"
Bytes make_dot_font();         // "courier.raw"
Bytes make_logo();             // "kv9lo3.raw"
Bytes make_icon_png(int size); // the program's icon, size x size, from the logo (icon.cpp)
struct PropGlyph {
    int offset; // first strip column
    int width;  // pixels
};
// "f2_842.raw" and the width and offset of each glyph, code 32 first.
Bytes make_prop_font(std::vector<PropGlyph>* glyphs = nullptr);
// Walks a marker row the way the show measures it: one entry per glyph found,
// code 32 first (a glyph cut off by the strip's end has width 0).
std::vector<PropGlyph> measure_marker_row(const uint8_t* row, int width);

// --- pictures.cpp -------------------------------------------------------------
enum class SpriteColour { Blue, Red, Yellow, Green, White };
Bytes make_sprite(SpriteColour colour); // 64 x 64 raw 24-bit glow
Bytes make_texture_cylinder();          // "mtun1.raw"
Bytes make_texture_sphere();            // "mtun2.raw"

// --- pages.cpp ----------------------------------------------------------------
Bytes make_pages(); // "txt1.txt"

// --- music.cpp ----------------------------------------------------------------
// One sync command of the module: order, row and the W parameter byte.
struct SyncEntry {
    int order;
    int row;
    uint8_t value;
    const char* purpose;
};
const std::vector<SyncEntry>& sync_table(); // every W command, in playing order
int music_restart_order();                  // first order of the second act's section
int music_order_count();
Bytes make_module(); // "dnb7.xm"

// --- generate.cpp -------------------------------------------------------------
// Every data file by bare name, made in memory.
std::map<std::string, Bytes> make_all();
// Writes `bytes` to `path` through a temporary name and a rename.
void write_file_atomic(const std::string& path, const Bytes& bytes);
Bytes read_file(const std::string& path); // Error when it cannot be read
const DataFile* find_data_file(const std::string& bare_name);

// --- png_io.cpp ---------------------------------------------------------------
// Pixels (3 bytes each, or 4 with `alpha`), row by row, as a PNG file's
// bytes; Error naming `what` when libpng refuses.
Bytes encode_png(int width, int height, const std::vector<uint8_t>& pixels, bool alpha,
                 const std::string& what);
// The picture file `name` (`bytes` in its own format) as a PNG file's bytes.
Bytes picture_to_png(const DataFile& file, const Bytes& bytes);
// A PNG back into the format of `file`; Error with one line when it does not fit.
Bytes png_to_picture(const DataFile& file, const Bytes& png);

// --- check.cpp ----------------------------------------------------------------
// Problems with one data file, one line each; empty when it is sound.
std::vector<std::string> check_file(const DataFile& file, const Bytes& bytes);

// --- sha256.cpp ---------------------------------------------------------------
std::string sha256_hex(const Bytes& bytes);

} // namespace datagen
