// check.cpp: validates one data file against the show's format, one line per
// problem, so a user who replaced a file learns what the show would make of it.
#include <algorithm>
#include <set>

#include "datagen/datagen.h"
#include "kit/sync_reader.h"

namespace datagen {

namespace {

std::string size_problem(const DataFile& file, std::size_t have, std::size_t want) {
    return std::string(file.name) + ": " + std::to_string(have) +
           " bytes, the show reads exactly " + std::to_string(want);
}

// Indexes the strip without bounds tests, so check_file must have matched the size to
// PROP_FILE_BYTES first. Faults are collected rather than ending the check, so one bad strip can
// yield many lines.
void check_prop_font(const DataFile& file, const Bytes& bytes, std::vector<std::string>& out) {
    const uint8_t* marker = &bytes[PROP_MARKER_ROW * PROP_STRIP_WIDTH];
    const std::vector<PropGlyph> glyphs = measure_marker_row(marker, PROP_STRIP_WIDTH);
    constexpr int needed = PROP_LAST_CODE - PROP_FIRST_CODE + 1;
    const std::string name = file.name;
    // Too few glyphs does not end the check: the ones that were found are still measured below.
    // Codes 32 to 90 make 59 glyphs.
    if (static_cast<int>(glyphs.size()) < needed) {
        out.push_back(name + ": the marker row holds " + std::to_string(glyphs.size()) +
                      " glyphs, the show needs codes 32 to 90 (" + std::to_string(needed) + ")");
    }
    // One flag per strip column, set when a glyph covers it. A glyph covers its opening mark's
    // column up to the one before its closing mark, so the closing column stays false.
    std::vector<bool> inside(PROP_STRIP_WIDTH, false);
    const std::string row_chars = PROP_ROW_CHARSET;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const int code = PROP_FIRST_CODE + static_cast<int>(i);
        // measure_marker_row gives width 0 only to a last glyph cut off by the strip's end. Past
        // PROP_LAST_CODE such a leftover mark is accepted.
        if (glyphs[i].width == 0 && code <= PROP_LAST_CODE)
            out.push_back(name + ": glyph of code " + std::to_string(code) +
                          " has no closing mark in the marker row");
        // Offset plus width is the closing mark's column, which lies inside the strip, so this
        // index stays in range. A glyph of width 0 covers nothing.
        for (int k = 0; k < glyphs[i].width; ++k)
            inside[glyphs[i].offset + k] = true;
        // The strip may hold more glyphs than needed, and the cast to char would wrap codes above
        // 255: 321 would become 65 and be taken for 'A'. The limit on codes keeps those out of the
        // row charset search.
        if (code <= 255 && row_chars.find(static_cast<char>(code)) != std::string::npos &&
            glyphs[i].width * PROP_ROW_MAX_CHARS > PROP_ROW_MAX_PIXELS)
            out.push_back(name + ": glyph '" + std::string(1, static_cast<char>(code)) + "' is " +
                          std::to_string(glyphs[i].width) +
                          " pixels wide; twenty of it would not fit a row of the opening act (at "
                          "most 15)");
    }
    for (int x = 0; x < PROP_STRIP_WIDTH; ++x) {
        if (inside[x])
            continue;
        // Stops at the first ink found in a column, so a stray column gives one line however many
        // of its dots are inked.
        for (int y = 0; y < PROP_GLYPH_ROWS; ++y)
            if (bytes[y * PROP_STRIP_WIDTH + x] == PROP_INK) {
                out.push_back(name + ": ink at column " + std::to_string(x) +
                              " lies outside every glyph of the marker row");
                break;
            }
    }
}

// Records are found by fixed stride, not by searching for line ends, so the file must already have
// its exact size.
void check_pages(const DataFile& file, const Bytes& bytes, std::vector<std::string>& out) {
    for (int n = 0; n < PAGE_RECORDS; ++n) {
        const uint8_t* record = &bytes[static_cast<std::size_t>(n) * PAGE_RECORD_BYTES];
        const std::string where = std::string(file.name) + ": line " + std::to_string(n + 1);
        if (record[25] != '\r' || record[26] != '\n') {
            out.push_back(where + " does not end in a carriage return and a line feed after 25 "
                                  "characters");
            // One character too many or too few shifts all the records after it, so going on would
            // report the same mistake again for line after line.
            return;
        }
        for (int j = 0; j < PAGE_COLUMNS; ++j)
            if (record[j] < FIXED_FIRST_CODE || record[j] > FIXED_LAST_CODE) {
                out.push_back(where + ", column " + std::to_string(j + 1) + ": character code " +
                              std::to_string(record[j]) +
                              " is not in the fixed font (codes 32 to 90: no lower case)");
                return;
            }
    }
}

void check_sprite(const DataFile& file, const Bytes& bytes, std::vector<std::string>& out) {
    for (int y = 0; y < SPRITE_SIZE; ++y)
        for (int x = 0; x < SPRITE_SIZE; ++x) {
            // Passes over the interior; only the outermost rows and columns must be black.
            if (x != 0 && y != 0 && x != SPRITE_SIZE - 1 && y != SPRITE_SIZE - 1)
                continue;
            // Pixels are stored row by row, 3 bytes each: with a side of 64, pixel (63, 1) starts
            // at byte (64 + 63) * 3 = 381.
            const uint8_t* p = &bytes[(static_cast<std::size_t>(y) * SPRITE_SIZE + x) * 3];
            if (p[0] | p[1] | p[2]) {
                out.push_back(std::string(file.name) + ": pixel (" + std::to_string(x) + ", " +
                              std::to_string(y) +
                              ") on the edge is not black; the sprite is added onto the picture "
                              "and would show its square");
                return;
            }
        }
}

// The one format without a fixed size: the reader gets the byte count and its error becomes the
// only line. The layout is used only after a successful read.
void check_module(const DataFile& file, const Bytes& bytes, std::vector<std::string>& out) {
    const std::string name = file.name;
    kit::XmLayout layout;
    const kit::XmReadError error = kit::read_xm_layout(bytes.data(), bytes.size(), layout);
    if (error != kit::XmReadError::None) {
        out.push_back(name + ": " + kit::xm_read_error_text(error));
        return;
    }
    // Orders count from 0, so a song of 10 orders can restart at 9 but not at 10. With a restart
    // that far out, the flash search below visits no order and reports its own line too.
    if (layout.restart >= layout.song_length)
        out.push_back(name + ": restart position " + std::to_string(layout.restart) +
                      " lies beyond the song's " + std::to_string(layout.song_length) + " orders");
    // Patterns that the order list names; a sync command in a pattern outside the list does not
    // count.
    std::set<int> used;
    for (uint8_t p : layout.orders)
        used.insert(p);
    bool act_end = false;
    // The command is the high four bits of the parameter: 0xF3 >> 4 is 15, whatever the low digit.
    for (const kit::SyncCell& s : layout.syncs)
        if (used.count(s.pattern) && (s.param >> 4) == 15)
            act_end = true;
    if (!act_end)
        out.push_back(name + ": no sync command 15 (W with F0 to FF) in the song: the opening act "
                             "would end only on a key");
    bool second_act = false;
    // Walks orders, not patterns, because position matters here: a flash counts only if its
    // pattern is played at or after the restart. A pattern also used earlier still qualifies.
    for (int i = layout.restart; i < layout.song_length; ++i)
        for (const kit::SyncCell& s : layout.syncs)
            if (s.pattern == layout.orders[i] && (s.param >> 4) == 7)
                second_act = true;
    if (!second_act)
        out.push_back(name + ": no flash (W with 70 to 7F) after the restart position: the second "
                             "act would never flash");
}

} // namespace

std::vector<std::string> check_file(const DataFile& file, const Bytes& bytes) {
    std::vector<std::string> out;
    std::size_t want = 0;
    switch (file.format) {
    // Returns before the size comparison, since a module's length varies.
    case Format::Module:
        check_module(file, bytes, out);
        return out;
    case Format::Logo:
        want = LOGO_FILE_BYTES;
        break;
    case Format::FixedFont:
        want = FIXED_FILE_BYTES;
        break;
    case Format::PropFont:
        want = PROP_FILE_BYTES;
        break;
    case Format::DotFont:
        want = DOT_FILE_BYTES;
        break;
    case Format::Pages:
        want = PAGE_FILE_BYTES;
        break;
    case Format::Sprite:
        want = SPRITE_FILE_BYTES;
        break;
    case Format::Texture:
        want = TEXTURE_FILE_BYTES;
        break;
    }
    // This must come before the content checks, which read at fixed positions without testing the
    // length; a short file would send them past its end.
    if (bytes.size() != want) {
        out.push_back(size_problem(file, bytes.size(), want));
        return out;
    }
    switch (file.format) {
    case Format::FixedFont:
        // The index splits into row and column by the strip's width. Only the first bad dot is
        // reported.
        for (std::size_t i = 0; i < bytes.size(); ++i)
            if (bytes[i] > FIXED_TRANSPARENT) {
                out.push_back(std::string(file.name) + ": dot value " + std::to_string(bytes[i]) +
                              " at column " + std::to_string(i % FIXED_STRIP_WIDTH) + ", row " +
                              std::to_string(i / FIXED_STRIP_WIDTH) +
                              " (dots are 0 to 6 for ink and 7 for transparent)");
                break;
            }
        break;
    case Format::PropFont:
        check_prop_font(file, bytes, out);
        break;
    case Format::Pages:
        check_pages(file, bytes, out);
        break;
    case Format::Sprite:
        check_sprite(file, bytes, out);
        break;
    case Format::Logo:
        if (std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; }))
            out.push_back(std::string(file.name) + ": the mask is all zero: the show would paint "
                                                   "no logo");
        break;
    // Dot fonts and textures have no content rule here, so the right size is enough for them to
    // pass.
    default:
        break;
    }
    return out;
}

} // namespace datagen
