// datagen_test.cpp: the generated data files: sizes, determinism, formats,
// PNG round trips, the module and its sync table.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <gtest/gtest.h>
#include <png.h>
#include <xmp.h>

#include "datagen/datagen.h"
#include "datagen/synth.h"
#include "kit/sync_reader.h"

namespace {

using namespace datagen;
namespace fs = std::filesystem;

// All files are generated once, on first use, and then shared by the tests. The map is const, so a
// test that damages a file has to take a copy.
const std::map<std::string, Bytes>& files() {
    static const std::map<std::string, Bytes> made = make_all();
    return made;
}

// at() throws for an unknown name, where operator[] would need a mutable map and would add an
// empty file.
const Bytes& file(const std::string& name) {
    return files().at(name);
}

// --- sizes and determinism ------------------------------------------------------

TEST(DataFiles, EveryFileHasItsFormatsExactSize) {
    // Each size follows from its layout: 320 x 240, 474 x 15, 842 x 28 and 928 x 16 at one byte a
    // dot, 64 x 64 and 256 x 256 at three bytes, and 456 lines of 27 bytes for the text.
    const std::map<std::string, std::size_t> sizes = {
        {"kv9lo3.raw", 76800},  {"rom1474.raw", 7110}, {"f2_842.raw", 23576}, {"blue.raw", 12288},
        {"red.raw", 12288},     {"yellow.raw", 12288}, {"green.raw", 12288},  {"white.raw", 12288},
        {"courier.raw", 14848}, {"txt1.txt", 12312},   {"mtun1.raw", 196608}, {"mtun2.raw", 196608},
    };
    ASSERT_EQ(files().size(), sizes.size() + 1); // and the module
    for (const auto& [name, size] : sizes)
        EXPECT_EQ(file(name).size(), size) << name;
    // The module has no fixed size, so it is left out of the table and only has to be more than a
    // bare stub.
    EXPECT_GT(file("dnb7.xm").size(), 60u);
}

TEST(DataFiles, TwoRunsGiveTheSameBytes) {
    // Calls make_all directly, since files() would hand back the cached bytes and compare them
    // with themselves.
    const std::map<std::string, Bytes> again = make_all();
    for (const auto& [name, bytes] : files())
        EXPECT_TRUE(again.at(name) == bytes) << name;
}

TEST(DataFiles, BytesMatchTheCommittedSums) {
    std::ifstream in(std::string(AFTERGLOW_SOURCE_DIR) + "/datagen/data.sha256");
    ASSERT_TRUE(in) << "datagen/data.sha256 is missing";
    std::map<std::string, std::string> sums;
    std::string sum, name;
    // Each line holds a sum and a file name separated by white space.
    while (in >> sum >> name)
        sums[name] = sum;
    // Equal counts catch a line left over from a removed file. A generated file without a line
    // gets an empty string from sums[] below and fails there.
    ASSERT_EQ(sums.size(), files().size());
    for (const auto& [file_name, bytes] : files())
        EXPECT_EQ(sha256_hex(bytes), sums[file_name])
            << file_name
            << " changed: if on purpose, run afterglow-data sums > datagen/data.sha256 and commit";
}

TEST(DataFiles, AMissingFontNamesItsDebianPackage) {
    try {
        font_path("/usr/share/fonts/truetype/none/Nothing.ttf", "fonts-nothing");
        FAIL() << "no error for a missing font";
    } catch (const Error& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("install the Debian package fonts-nothing"), std::string::npos);
        // The message has to stay on one line.
        EXPECT_EQ(message.find('\n'), std::string::npos);
    }
}

// The published results for the empty message and "abc" test the hash itself. The sums file could
// not do that, as its sums come from the same function.
TEST(DataFiles, Sha256OfKnownTexts) {
    EXPECT_EQ(sha256_hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    const std::string abc = "abc";
    EXPECT_EQ(sha256_hex(Bytes(abc.begin(), abc.end())),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Compares the folder on disk with bytes generated in this process, so a folder left stale after a
// change to the generator fails here.
TEST(DataFiles, TheBuildsDataFolderHoldsTheGeneratorsBytes) {
    for (const auto& [name, bytes] : files()) {
        const fs::path path = fs::path(AFTERGLOW_DATA_DIR) / name;
        ASSERT_TRUE(fs::exists(path)) << path;
        EXPECT_TRUE(read_file(path.string()) == bytes) << name;
    }
}

TEST(DataFiles, CheckFindsNoProblemInTheGeneratedFiles) {
    for (const DataFile& f : DATA_FILES) {
        const std::vector<std::string> problems = check_file(f, file(f.name));
        EXPECT_TRUE(problems.empty()) << f.name << ": " << (problems.empty() ? "" : problems[0]);
    }
}

// --- the proportional font ----------------------------------------------------

TEST(PropFont, MarkerRowGivesEveryCodeItsDesignedWidth) {
    // Filled by the generator with the offsets and widths it meant to draw. The strip is then
    // measured from its marker row alone, and the two must agree.
    std::vector<PropGlyph> designed;
    const Bytes strip = make_prop_font(&designed);
    const std::vector<PropGlyph> measured =
        measure_marker_row(&strip[PROP_MARKER_ROW * PROP_STRIP_WIDTH], PROP_STRIP_WIDTH);
    ASSERT_EQ(designed.size(), static_cast<std::size_t>(PROP_LAST_CODE - PROP_FIRST_CODE + 1));
    // The sizes are asserted first, because the loop indexes both lists with the same i.
    ASSERT_EQ(measured.size(), designed.size());
    for (std::size_t i = 0; i < designed.size(); ++i) {
        EXPECT_EQ(measured[i].offset, designed[i].offset) << "code " << 32 + i;
        EXPECT_EQ(measured[i].width, designed[i].width) << "code " << 32 + i;
        EXPECT_GT(measured[i].width, 0) << "code " << 32 + i;
    }
}

TEST(PropFont, NoInkOutsideItsGlyphsColumns) {
    const Bytes& strip = file("f2_842.raw");
    const std::vector<PropGlyph> glyphs =
        measure_marker_row(&strip[PROP_MARKER_ROW * PROP_STRIP_WIDTH], PROP_STRIP_WIDTH);
    // Marks the columns that belong to some glyph. Columns between glyphs stay false, and ink
    // found there would never be shown as part of a character.
    std::vector<bool> inside(PROP_STRIP_WIDTH, false);
    for (const PropGlyph& g : glyphs)
        for (int k = 0; k < g.width; ++k)
            inside[g.offset + k] = true;
    int ink = 0;
    for (int y = 0; y < PROP_GLYPH_ROWS; ++y)
        for (int x = 0; x < PROP_STRIP_WIDTH; ++x)
            if (strip[y * PROP_STRIP_WIDTH + x] == 0) {
                ++ink;
                EXPECT_TRUE(inside[x]) << "ink at column " << x << ", row " << y;
            }
    EXPECT_GT(ink, 2000); // a bold font, not an empty strip
    // Row 26 must be free of ink over the full width, including the columns that belong to glyphs.
    for (int x = 0; x < PROP_STRIP_WIDTH; ++x)
        EXPECT_NE(strip[26 * PROP_STRIP_WIDTH + x], 0) << "row 26 holds ink at " << x;
}

TEST(PropFont, EveryGlyphExceptSpaceHasInkAndSpaceHasNone) {
    const Bytes& strip = file("f2_842.raw");
    const std::vector<PropGlyph> glyphs =
        measure_marker_row(&strip[PROP_MARKER_ROW * PROP_STRIP_WIDTH], PROP_STRIP_WIDTH);
    // Glyph i stands for code 32 + i, so index 0 is the space, the one glyph that has to be blank.
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        int ink = 0;
        for (int y = 0; y < PROP_GLYPH_ROWS; ++y)
            for (int k = 0; k < glyphs[i].width; ++k)
                ink += strip[y * PROP_STRIP_WIDTH + glyphs[i].offset + k] == 0;
        if (i == 0)
            EXPECT_EQ(ink, 0);
        else
            EXPECT_GT(ink, 0) << "code " << 32 + i;
    }
}

TEST(PropFont, TwentyOfTheWidestRowGlyphFitThreeHundredPixels) {
    const Bytes& strip = file("f2_842.raw");
    const std::vector<PropGlyph> glyphs =
        measure_marker_row(&strip[PROP_MARKER_ROW * PROP_STRIP_WIDTH], PROP_STRIP_WIDTH);
    int widest = 0;
    // Subtracting 32 turns a character code into its glyph index.
    for (const char* c = PROP_ROW_CHARSET; *c; ++c)
        widest = std::max(widest, glyphs[*c - 32].width);
    // A row is 20 characters in 300 pixels, so the widest may take 15. With the check below, it
    // must lie between 10 and 15 pixels.
    EXPECT_LE(widest * 20, 300);
    EXPECT_GE(widest, 10); // and not shrunk to nothing
}

TEST(PropFont, MarkerWalkFollowsTheShowsRules) {
    // 0, 1, 1, 0: the space at offset 0, width 3; the next is searched from 4.
    uint8_t row[12] = {0, 1, 1, 0, 0, 5, 0, 9, 9, 9, 0, 9};
    // A 0 byte is a mark, and any other value is not. The second glyph opens at 4 and closes at 6,
    // for a width of 2. The search then resumes at 7, and the next mark is at 10.
    const std::vector<PropGlyph> g = measure_marker_row(row, 12);
    ASSERT_EQ(g.size(), 3u);
    EXPECT_EQ(g[0].offset, 0);
    EXPECT_EQ(g[0].width, 3);
    EXPECT_EQ(g[1].offset, 4);
    EXPECT_EQ(g[1].width, 2);
    EXPECT_EQ(g[2].offset, 10);
    EXPECT_EQ(g[2].width, 0); // its closing mark lies beyond the strip
}

TEST(PropFont, CheckReportsABrokenMarkerRow) {
    Bytes strip = file("f2_842.raw");
    uint8_t* marker = &strip[PROP_MARKER_ROW * PROP_STRIP_WIDTH];
    // Erases all marks from column 200 on, so the walk finds too few glyphs.
    std::fill(marker + 200, marker + PROP_STRIP_WIDTH, PROP_NO_MARK);
    // Index 3 has to be the entry of f2_842.raw. The other tests that index DATA_FILES rely on the
    // table's order in the same way, with 0 for the module, 5 for the text and 7 for red.raw.
    const std::vector<std::string> problems = check_file(DATA_FILES[3], strip);
    ASSERT_FALSE(problems.empty());
    EXPECT_NE(problems[0].find("marker row"), std::string::npos) << problems[0];
}

// --- the fixed and the dot fonts ----------------------------------------------

TEST(FixedFont, DotsAreShadesOrTransparentAndGlyphsHaveInk) {
    const Bytes& strip = file("rom1474.raw");
    std::set<int> shades;
    // Codes 32 to 90 are 59 glyphs of 8 columns, 472 in all, in a strip 474 wide. Dots 0 to 6 are
    // shades and 7 is transparent.
    for (int code = 32; code <= 90; ++code) {
        int ink = 0;
        for (int r = 0; r < 15; ++r)
            for (int k = 0; k < 8; ++k) {
                // Glyphs lie side by side, so one glyph's rows are 474 bytes apart. 'A', code 65,
                // starts at column (65 - 32) * 8 = 264.
                const uint8_t d = strip[r * 474 + (code - 32) * 8 + k];
                ASSERT_LE(d, 7);
                if (d != 7) {
                    ++ink;
                    shades.insert(d);
                }
            }
        if (code == 32)
            EXPECT_EQ(ink, 0);
        else
            EXPECT_GT(ink, 0) << "code " << code;
    }
    EXPECT_EQ(shades.size(), 7u); // antialiased: every shade is used
    for (int r = 0; r < 15; ++r)  // the two spare columns
        EXPECT_EQ(strip[r * 474 + 472], 7);
}

TEST(DotFont, EveryGlyphButSpaceIsLit) {
    const Bytes& strip = file("courier.raw");
    // These glyphs are 16 x 16 and stand in the sequence of GLYPH_ORDER, not by character code, so
    // the space is found by looking it up. A nonzero byte is a lit dot here, unlike in the
    // proportional font, where 0 is ink.
    for (int g = 0; g < DOT_GLYPH_COUNT; ++g) {
        int lit = 0;
        for (int r = 0; r < 16; ++r)
            for (int k = 0; k < 16; ++k)
                lit += strip[r * DOT_STRIP_WIDTH + g * 16 + k] != 0;
        if (datagen::GLYPH_ORDER[g] == ' ')
            EXPECT_EQ(lit, 0);
        else
            EXPECT_GT(lit, 3) << "glyph " << datagen::GLYPH_ORDER[g];
    }
}

// --- pictures -----------------------------------------------------------------

double mean_step(const Bytes& img, int size, bool across_wrap, bool columns) {
    // Gives the mean absolute difference per colour channel between neighbouring pixels. With
    // columns set, neighbours lie side by side, otherwise one above the other. With across_wrap
    // set, only the last and first pixel of each line are compared, which is where a tiled texture
    // meets itself. size must be at least 2, or nothing is counted and the result is 0 / 0.
    double sum = 0.0;
    int n = 0;
    for (int a = 0; a < size; ++a) {
        for (int b = 0; b + 1 < size; ++b) {
            // a chooses the line and b the place along it. For the wrap the pair is fixed: 255 and
            // 0 in a 256 texture.
            const int b0 = across_wrap ? size - 1 : b, b1 = across_wrap ? 0 : b + 1;
            for (int ch = 0; ch < 3; ++ch) {
                // The pixel number is y * size + x, and the two branches swap the roles of a and b
                // in it.
                const int p = columns ? (a * size + b0) * 3 + ch : (b0 * size + a) * 3 + ch;
                const int q = columns ? (a * size + b1) * 3 + ch : (b1 * size + a) * 3 + ch;
                sum += std::abs(int(img[p]) - int(img[q]));
                ++n;
            }
            // The wrap pair does not depend on b, so one round for each line is enough: 256 * 3 =
            // 768 samples against 195840 for the interior.
            if (across_wrap)
                break;
        }
    }
    return sum / n;
}

TEST(Textures, JoinWithoutASeamAndAreBright) {
    for (const char* name : {"mtun1.raw", "mtun2.raw"}) {
        const Bytes& img = file(name);
        for (bool columns : {true, false}) {
            const double interior = mean_step(img, 256, false, columns);
            const double wrap = mean_step(img, 256, true, columns);
            // The join may be somewhat rougher than the inside, by half plus one level. With an
            // interior mean of 10, the limit is 16. The added 1 keeps a very smooth texture from
            // failing on rounding.
            EXPECT_LE(wrap, interior * 1.5 + 1.0)
                << name << (columns ? " left-right" : " top-bottom");
        }
        double total = 0.0;
        std::set<int> hues;
        for (std::size_t i = 0; i < img.size(); i += 3) {
            total += (img[i] + img[i + 1] + img[i + 2]) / 3.0;
            // Keeps the top two bits of each channel, which gives 64 coarse colours. (200, 100,
            // 30) becomes 3 * 16 + 1 * 4 + 0 = 52.
            hues.insert((img[i] >> 6) * 16 + (img[i + 1] >> 6) * 4 + (img[i + 2] >> 6));
        }
        // Mean brightness over all pixels, on the 0 to 255 scale.
        EXPECT_GT(total / (img.size() / 3), 90.0) << name;
        EXPECT_GE(hues.size(), 12u) << name << " is not rich in colour";
    }
}

// Shows that the measure above can fail. The right column is made the inverse of the left one, so
// a left value of 200 meets 55 across the join, and the same limit must now be exceeded.
TEST(Textures, ASeamIsCaught) {
    Bytes img = file("mtun2.raw");
    for (int y = 0; y < 256; ++y)
        for (int ch = 0; ch < 3; ++ch)
            img[(y * 256 + 255) * 3 + ch] = static_cast<uint8_t>(255 - img[(y * 256) * 3 + ch]);
    EXPECT_GT(mean_step(img, 256, true, true), mean_step(img, 256, false, true) * 1.5 + 1.0);
}

TEST(Sprites, FadeToBlackAtTheEdgesAndGlowInTheMiddle) {
    for (const char* name : {"blue.raw", "red.raw", "yellow.raw", "green.raw", "white.raw"}) {
        const Bytes& img = file(name);
        // i walks along the edges while edge picks the first or last line, so one loop covers all
        // four sides. A lit edge would show as a square outline when the sprite is added to the
        // picture.
        for (int i = 0; i < 64; ++i)
            for (int edge : {0, 63})
                for (int ch = 0; ch < 3; ++ch) {
                    EXPECT_EQ(img[(i * 64 + edge) * 3 + ch], 0) << name;
                    EXPECT_EQ(img[(edge * 64 + i) * 3 + ch], 0) << name;
                }
        const uint8_t* centre = &img[(32 * 64 + 32) * 3];
        // The brightest channel is taken because the sprites differ in colour and a pure one has
        // dark channels.
        EXPECT_GT(std::max({centre[0], centre[1], centre[2]}), 200) << name;
    }
}

TEST(Sprites, BlueReadsAsARoundDotAtTenPixels) {
    // Sample the sprite the way the additive blit does for a 10 x 10 square.
    const Bytes& img = file("blue.raw");
    // A 16.16 fixed-point step of 381300, about 5.82 source pixels. The divisor is 11 for 10
    // pixels, so the samples run from 0 to 52 and stop short of the far edge.
    const int step = 64 * 65536 / 11;
    int dot[10][10];
    // Shifting right by 16 drops the fraction: x = 5 gives 1906500 >> 16 = 29. The + 2 picks the
    // blue channel.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            dot[y][x] = img[(((y * step) >> 16) * 64 + ((x * step) >> 16)) * 3 + 2];
    const int centre = dot[5][5];
    EXPECT_GT(centre, 180);
    // Each corner must be below a quarter of the centre, or the small dot would look square.
    for (int c : {dot[0][0], dot[0][9], dot[9][0], dot[9][9]})
        EXPECT_LT(c * 4, centre);
    // Round, not square: along the axes it reaches farther than along the
    // diagonals, and it is the same turned a quarter.
    EXPECT_GT(dot[2][5] + dot[5][2], dot[2][2] + dot[8][8]);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(dot[y][x], dot[x][y]);
}

// The opening act lays its red text rows, at x = 10 and y = 10, 36, ... 192,
// additively over the frame: they read only where the frame is dark, that is
// where the mask paints the logo's dark blue. The noise keeps to the outlines.
TEST(Logo, MaskLeavesTheTextRowsOnDarkBlueAndTheOutlinesToTheNoise) {
    const Bytes& mask = file("kv9lo3.raw");
    int ink = 0;
    for (uint8_t b : mask) {
        // The mask has just two values. This ASSERT stops at the first wrong byte, which avoids
        // thousands of repeated failures.
        ASSERT_TRUE(b == 0 || b == 255);
        ink += b != 0;
    }
    // Between 80 and 97 percent of the 76800 pixels must be set, that is more than 61440 and fewer
    // than 74496.
    EXPECT_GT(ink, 76800 * 8 / 10);
    EXPECT_LT(ink, 76800 * 97 / 100) << "too little noise to draw the logo";
    for (int y = 10; y <= 192; y += 26) {
        int dark = 0;
        for (int r = y; r < y + 26; ++r)
            for (int x = 10; x < 310; ++x)
                dark += mask[r * 320 + x] != 0;
        // At least 70 percent of a text row's 26 x 300 area must be dark: 5460 of 7800 pixels.
        EXPECT_GE(dark, 26 * 300 * 7 / 10) << "text row at y = " << y;
    }
}

// --- text pages ------------------------------------------------------------------

TEST(Pages, RecordsAreTwentyFiveFontCharactersAndALineEnd) {
    const Bytes& txt = file("txt1.txt");
    int blank = 0;
    for (int n = 0; n < 456; ++n) {
        // A record is 25 characters, a carriage return and a line feed, so record n starts at byte
        // n * 27. The characters must lie in 32 to 90, the codes the fixed font covers, which
        // leaves out lower case.
        const uint8_t* rec = &txt[n * 27];
        EXPECT_EQ(rec[25], '\r');
        EXPECT_EQ(rec[26], '\n');
        bool empty = true;
        for (int j = 0; j < 25; ++j) {
            EXPECT_GE(rec[j], 32);
            EXPECT_LE(rec[j], 90);
            empty = empty && rec[j] == ' ';
        }
        // The bool adds 1 for a record made only of spaces. Fewer than 114 of the 456 may be
        // blank.
        blank += empty;
    }
    EXPECT_LT(blank, 456 / 4); // real pages, not filler
    // The last page the viewer can reach is not empty.
    bool last_page_text = false;
    // The last ten records, 446 to 455. One character other than a space is enough.
    for (int n = 446; n < 456; ++n)
        for (int j = 0; j < 25; ++j)
            last_page_text = last_page_text || txt[n * 27 + j] != ' ';
    EXPECT_TRUE(last_page_text);
}

TEST(Pages, CheckReportsLowerCaseAndBadLineEnds) {
    Bytes txt = file("txt1.txt");
    txt[27 * 3 + 2] = 'a';
    std::vector<std::string> p = check_file(DATA_FILES[5], txt);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_NE(p[0].find("line 4"), std::string::npos) << p[0];
    // Starts again from good bytes, since the first fault would otherwise be reported as a second
    // problem.
    txt = file("txt1.txt");
    txt[27 * 9 + 25] = ' ';
    p = check_file(DATA_FILES[5], txt);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_NE(p[0].find("line 10"), std::string::npos) << p[0];
}

// --- PNG export and import --------------------------------------------------------

TEST(Png, ExportThenImportGivesBackEveryPictureFile) {
    int pictures = 0;
    for (const DataFile& f : DATA_FILES) {
        // The module and the text have no picture form, which leaves 11 of the 13 files. The count
        // at the end catches a loop that skipped more.
        if (f.format == Format::Module || f.format == Format::Pages)
            continue;
        ++pictures;
        const Bytes png = picture_to_png(f, file(f.name));
        ASSERT_GT(png.size(), 8u);
        // The second byte of the PNG signature is 'P'. Bytes 0 to 7 are the signature, hence the
        // size check before it.
        EXPECT_EQ(png[1], 'P');
        EXPECT_TRUE(png_to_picture(f, png) == file(f.name)) << f.name;
    }
    EXPECT_EQ(pictures, 11);
}

// Gives the message of the refusal, or "" when the import succeeds, so comparing with "" tells the
// two apart. Only Error is caught, and any other exception fails the test.
std::string import_error(const DataFile& f, const Bytes& png) {
    try {
        png_to_picture(f, png);
    } catch (const Error& e) {
        return e.what();
    }
    return "";
}

// A PNG of the given size from 8-bit RGBA pixels.
Bytes encode_png(int width, int height, const std::vector<uint8_t>& rgba) {
    png_image image;
    // libpng's simplified interface wants the structure zeroed and its version set before use.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With a null buffer the call only reports the size needed. The second call writes the data,
    // and size then holds the length used, to which the vector is cut.
    EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr));
    Bytes png(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, png.data(), &size, 0, rgba.data(), 0, nullptr));
    png.resize(size);
    return png;
}

// Fills all four channels with the grey and then sets each fourth byte, the alpha, to 255. The
// cast makes the multiplication run in size_t.
std::vector<uint8_t> opaque(int width, int height, uint8_t grey) {
    std::vector<uint8_t> rgba(static_cast<std::size_t>(width) * height * 4, grey);
    for (std::size_t i = 3; i < rgba.size(); i += 4)
        rgba[i] = 255;
    return rgba;
}

// The lookup result is dereferenced unchecked, so the name has to be one that DATA_FILES holds.
const DataFile& data_file(const char* name) {
    return *find_data_file(name);
}

TEST(Png, ImportRefusesTheWrongSize) {
    const std::string e =
        import_error(data_file("kv9lo3.raw"), encode_png(64, 64, opaque(64, 64, 0)));
    EXPECT_NE(e.find("64 x 64"), std::string::npos) << e;
    EXPECT_NE(e.find("320 x 240"), std::string::npos) << e;
    EXPECT_NE(import_error(data_file("mtun1.raw"), encode_png(64, 64, opaque(64, 64, 0))), "");
}

TEST(Png, ImportRefusesColoursTheFormatLacks) {
    struct Case {
        const char* name;
        int width, height;
    };
    const Case cases[] = {{"kv9lo3.raw", 320, 240},
                          {"rom1474.raw", 474, 15},
                          {"f2_842.raw", 842, 28},
                          {"courier.raw", 928, 16}};
    for (const Case& c : cases) {
        std::vector<uint8_t> rgba = opaque(c.width, c.height, 0);
        // The byte offset of pixel x = 5, y = 7. In the 474-wide strip that is (7 * 474 + 5) * 4 =
        // 13292.
        const std::size_t at = (static_cast<std::size_t>(7) * c.width + 5) * 4;
        // Blue differs by one from red and green, so the pixel is just off grey and matches no
        // colour of these four formats. The rest is black, which they accept, so this is the pixel
        // named in the message.
        rgba[at] = 100, rgba[at + 1] = 100, rgba[at + 2] = 101;
        const std::string e = import_error(data_file(c.name), encode_png(c.width, c.height, rgba));
        EXPECT_NE(e.find("at (5, 7)"), std::string::npos) << c.name << ": " << e;
    }
    // The same picture in a shade the fixed font has is taken.
    std::vector<uint8_t> rgba = opaque(474, 15, 0);
    rgba[0] = rgba[1] = rgba[2] = 187;
    const Bytes strip = png_to_picture(data_file("rom1474.raw"), encode_png(474, 15, rgba));
    // Grey 187 comes back as dot value 2, and the black pixel beside it as 7, the transparent
    // value.
    EXPECT_EQ(strip[0], 2);
    EXPECT_EQ(strip[1], 7);
}

TEST(Png, ImportRefusesTransparency) {
    std::vector<uint8_t> rgba = opaque(64, 64, 80);
    // The alpha of pixel 70, which is x = 6, y = 1. Half-transparent is enough to be refused,
    // since the raw format has nowhere to keep it.
    rgba[4 * 70 + 3] = 128;
    const std::string e = import_error(data_file("green.raw"), encode_png(64, 64, rgba));
    EXPECT_NE(e.find("transparent"), std::string::npos) << e;
}

TEST(Png, ImportRefusesTruncatedAndNonPngFiles) {
    Bytes png = picture_to_png(data_file("kv9lo3.raw"), file("kv9lo3.raw"));
    // Half a PNG keeps a valid signature, so this fails later than the plain text and the empty
    // input below. Only those two have their wording checked.
    png.resize(png.size() / 2);
    EXPECT_NE(import_error(data_file("kv9lo3.raw"), png), "");
    const std::string text = "this is not a picture";
    EXPECT_NE(import_error(data_file("kv9lo3.raw"), Bytes(text.begin(), text.end()))
                  .find("not a readable PNG"),
              std::string::npos);
    EXPECT_NE(import_error(data_file("kv9lo3.raw"), Bytes()).find("not a readable PNG"),
              std::string::npos);
}

TEST(Png, ImportRefusesAPropFontWithoutItsMarks) {
    const DataFile& prop = data_file("f2_842.raw");
    Bytes strip = file("f2_842.raw");
    // Clears everything from the marker row to the end of the strip. Export still accepts that,
    // and it is the import that must notice the missing marks.
    std::fill(strip.begin() + PROP_MARKER_ROW * PROP_STRIP_WIDTH, strip.end(), PROP_NO_MARK);
    const std::string e = import_error(prop, picture_to_png(prop, strip));
    EXPECT_NE(e.find("marker row"), std::string::npos) << e;
}

TEST(Files, AtomicWriteLeavesNoPartFile) {
    const fs::path dir = fs::temp_directory_path() / "datagen_test_atomic";
    fs::create_directories(dir);
    const std::string path = (dir / "x.raw").string();
    write_file_atomic(path, Bytes{1, 2, 3});
    EXPECT_TRUE(read_file(path) == (Bytes{1, 2, 3}));
    // The ".part" name must be gone after a successful write, and the write into a folder that
    // does not exist must throw without leaving one either.
    EXPECT_FALSE(fs::exists(path + ".part"));
    EXPECT_THROW(write_file_atomic((dir / "missing" / "y.raw").string(), Bytes{1}), Error);
    EXPECT_FALSE(fs::exists(dir / "missing" / "y.raw.part"));
    fs::remove_all(dir);
}

// --- the module ------------------------------------------------------------------

struct Xmp {
    // Owns one libxmp context. The destructor releases the loaded module before freeing the
    // context that holds it, also when an ASSERT leaves the test early.
    xmp_context c = xmp_create_context();
    ~Xmp() {
        xmp_release_module(c);
        xmp_free_context(c);
    }
};

TEST(Module, OpensWithLibxmpWithTheRightLengthAndRestart) {
    Bytes bytes = file("dnb7.xm");
    Xmp x;
    ASSERT_EQ(xmp_load_module_from_memory(x.c, bytes.data(), static_cast<long>(bytes.size())), 0);
    xmp_module_info info;
    xmp_get_module_info(x.c, &info);
    EXPECT_EQ(info.mod->len, music_order_count());
    EXPECT_EQ(info.mod->rst, music_restart_order());
    EXPECT_EQ(info.mod->chn, 16);
    EXPECT_EQ(info.mod->ins, 12);
    // libxmp gives the duration in milliseconds.
    const double seconds = info.seq_data[0].duration / 1000.0;
    EXPECT_GE(seconds, MUSIC_MIN_SECONDS);
    EXPECT_LE(seconds, MUSIC_MAX_SECONDS);
    // Every order plays its own pattern of 64 rows: 34 x 64 rows of 6 ticks at 172 bpm.
    const double expected = music_order_count() * 64 * 6 * 2.5 / 172.0;
    // A tick lasts 2.5 / BPM seconds, so 34 * 64 * 6 * 2.5 / 172 is about 189.8 s, and the
    // tolerance of 1 percent is about 1.9 s.
    EXPECT_NEAR(seconds, expected, expected * 0.01);
}

TEST(Module, TheKitsSyncReaderListsExactlyTheGeneratorsTable) {
    const Bytes& bytes = file("dnb7.xm");
    kit::XmLayout layout;
    ASSERT_EQ(kit::read_xm_layout(bytes.data(), bytes.size(), layout), kit::XmReadError::None);
    EXPECT_EQ(layout.restart, music_restart_order());
    std::vector<std::tuple<int, int, int>> found;
    // The reader lists syncs by pattern, while the table lists them by order. Walking the order
    // list converts one into the other, and a pattern played twice would give its syncs twice. The
    // comparison is also one of sequence, by order and then row.
    for (int order = 0; order < layout.song_length; ++order)
        for (const kit::SyncCell& s : layout.syncs)
            if (s.pattern == layout.orders[order])
                found.emplace_back(order, s.row, s.param);
    std::vector<std::tuple<int, int, int>> table;
    for (const SyncEntry& s : sync_table())
        table.emplace_back(s.order, s.row, s.value);
    EXPECT_EQ(found, table);
}

// Checks the same table through a second reader, independent of the kit's own.
TEST(Module, LibxmpSeesTheSyncParametersInTheSyncChannel) {
    Bytes bytes = file("dnb7.xm");
    Xmp x;
    ASSERT_EQ(xmp_load_module_from_memory(x.c, bytes.data(), static_cast<long>(bytes.size())), 0);
    xmp_module_info info;
    xmp_get_module_info(x.c, &info);
    const xmp_module* mod = info.mod;
    std::vector<std::tuple<int, int, int>> found;
    for (int order = 0; order < mod->len; ++order) {
        const xmp_pattern* p = mod->xxp[mod->xxo[order]];
        // The order gives the pattern, and the pattern's index 15 gives the track of the sixteenth
        // channel. Every effect on that track counts as a sync, so the channel must carry nothing
        // else.
        const xmp_track* t = mod->xxt[p->index[15]];
        for (int r = 0; r < t->rows; ++r)
            if (t->event[r].fxp != 0 || t->event[r].fxt != 0)
                found.emplace_back(order, r, t->event[r].fxp);
    }
    std::vector<std::tuple<int, int, int>> table;
    for (const SyncEntry& s : sync_table())
        table.emplace_back(s.order, s.row, s.value);
    EXPECT_EQ(found, table);
}

TEST(Module, SyncTableSteersBothActs) {
    const std::vector<SyncEntry>& t = sync_table();
    const int restart = music_restart_order();
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t.front().order, 0);
    EXPECT_EQ(t.front().value >> 4, 2); // the fade-in from black
    std::set<std::pair<int, int>> places;
    int text_rows = 0, act_ends = 0, switches = 0;
    bool faded_to_black = false;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const SyncEntry& s = t[i];
        EXPECT_TRUE(places.insert({s.order, s.row}).second) << "two syncs on one row";
        EXPECT_LT(s.row, 64);
        EXPECT_LT(s.order, music_order_count());
        if (i > 0) {
            // Pairs compare by order first and then by row, so the table must rise strictly: (1,
            // 63) comes before (2, 0).
            EXPECT_LT(std::make_pair(t[i - 1].order, t[i - 1].row), std::make_pair(s.order, s.row));
        }
        // The high hex digit is the command and the low one its parameter: 0x25 is command 2 with
        // 5.
        const int command = s.value >> 4;
        // Orders before the restart play once and belong to the first act. Those from the restart
        // on are looped and belong to the second.
        if (s.order < restart) {
            EXPECT_TRUE(command == 1 || command == 2 || command == 3 || command == 5 ||
                        command == 6 || command == 7 || command == 15)
                << "order " << s.order << " row " << s.row;
            text_rows += command == 1;
            if (command == 3)
                faded_to_black = true;
            if (command == 15) {
                ++act_ends;
                EXPECT_TRUE(faded_to_black);
                EXPECT_EQ(s.row % 16, 0) << "the act ends on a downbeat";
                // All eight text rows must have been announced before the act ends. The same count
                // is checked again after the loop, so none may follow the end either.
                EXPECT_EQ(text_rows, 8);
            }
            if (command == 6) {
                ASSERT_LT(i + 1, t.size());
                // The very next sync after a flash must be the command that returns to the
                // picture, or the screen would stay white.
                EXPECT_EQ(t[i + 1].value >> 4, 2) << "a flash to white comes back";
            }
            // The second act sees these bytes too when a key cuts the first short.
            EXPECT_NE(s.value, 0x70) << "a flash that never decays";
        } else {
            EXPECT_TRUE(command == 7 || command == 15) << "order " << s.order << " row " << s.row;
            // A parameter of 0 would mean a fade step of 0.
            EXPECT_NE(s.value, 0x70) << "a flash that never decays";
            switches += command == 15;
        }
    }
    EXPECT_EQ(text_rows, 8);
    EXPECT_EQ(act_ends, 1);
    EXPECT_GE(switches, 2);
    // Each of these commands toggles the tunnel, so an odd number would start the next pass of the
    // loop in the other shape.
    EXPECT_EQ(switches % 2, 0) << "the loop must come back to the cylinder";
}

// The opening act's fade run over the sync table one frame at a time, as the
// act runs it at 70 frames a second: the white flashes reach white and give
// the picture back at full level, the fade to black starts from the full
// picture and is black before the act ends.
TEST(Module, OpeningActFadesAsTheTableSays) {
    // 70 frames a second times the length of a row in seconds. At 6 ticks and 172 BPM that is
    // about 6.1 frames.
    const double frames_per_row = 70.0 * MUSIC_TICKS_PER_ROW * 2.5 / MUSIC_BPM;
    bool white = false;
    // level runs from 0 to 127 and moves by step each frame. The act begins in black, rising by 1.
    int level = 0, step = 1, frame = 0, fades_out = 0, flashes = 0;
    for (const SyncEntry& s : sync_table()) {
        if (s.order >= music_restart_order())
            break;
        const int due = static_cast<int>((s.order * 64 + s.row) * frames_per_row);
        // Catches up to the sync's frame before applying it, so the checks below see the level
        // just before the command. The clamp holds a finished fade at its end: from 0 with step 1,
        // it is full after 127 frames and stays there.
        for (; frame < due; ++frame)
            level = std::clamp(level + step, 0, 127);
        const int command = s.value >> 4, p = s.value & 15;
        if (command == 15) {
            EXPECT_EQ(level, 0) << "the act ends in black";
            EXPECT_FALSE(white);
            break;
        }
        if (command == 2) {
            if (white) {
                EXPECT_EQ(level, 127)
                    << "order " << s.order << " row " << s.row << ": the flash reached white";
                ++flashes;
            }
            // Only the target and the step change. The level stays at 127, so the picture is back
            // at full strength at once.
            white = false, step = p;
        } else if (command == 3) {
            EXPECT_FALSE(white) << "order " << s.order << " row " << s.row;
            EXPECT_EQ(level, 127) << "order " << s.order << " row " << s.row
                                  << ": the fade to black starts from the full picture";
            // The negative step brings the level down to 0, which the end of the act then
            // requires.
            white = false, step = -p;
            ++fades_out;
        } else if (command == 6 || command == 7) {
            white = true, level = 0, step = command == 6 ? p : -p;
        }
    }
    EXPECT_EQ(fades_out, 1);
    EXPECT_GE(flashes, 2);
}

TEST(Module, RendersWithoutClippingOrLongSilence) {
    Bytes bytes = file("dnb7.xm");
    Xmp x;
    ASSERT_EQ(xmp_load_module_from_memory(x.c, bytes.data(), static_cast<long>(bytes.size())), 0);
    constexpr int rate = 44100;
    ASSERT_EQ(xmp_start_player(x.c, rate, 0), 0);
    // 8192 samples are 4096 stereo frames. The play call wants the size in bytes, hence the factor
    // of 2.
    std::vector<int16_t> buffer(8192);
    long frames = 0;
    int peak = 0;
    long quiet = 0, longest_quiet = 0;
    // A last argument of 0 turns off libxmp's own stop at a loop, and the module would repeat for
    // ever. The loop_count check below ends the rendering when the song first comes round.
    while (xmp_play_buffer(x.c, buffer.data(), static_cast<int>(buffer.size() * 2), 0) == 0) {
        xmp_frame_info fi;
        xmp_get_frame_info(x.c, &fi);
        if (fi.loop_count > 0)
            break;
        for (std::size_t i = 0; i + 1 < buffer.size(); i += 2, ++frames) {
            // Widening to int first keeps the absolute value of -32768 in range.
            const int level = std::max(std::abs(int(buffer[i])), std::abs(int(buffer[i + 1])));
            peak = std::max(peak, level);
            if (level < 64) {
                ++quiet;
            } else {
                // A quiet stretch is measured when a louder frame ends it, and counts only after
                // the first 6 seconds, so a soft opening is allowed. A level below 64 out of 32767
                // is taken as quiet.
                if (frames > rate * 6)
                    longest_quiet = std::max(longest_quiet, quiet);
                quiet = 0;
            }
        }
    }
    xmp_end_player(x.c);
    EXPECT_GT(frames, rate * 120L);
    // A clipped sample would sit at the limit of 32767, so the peak must stay below it. The lower
    // bound of 8000 catches a mix that is far too soft.
    EXPECT_LT(peak, 32767);
    EXPECT_GT(peak, 8000);
    EXPECT_LT(longest_quiet, rate * 2L);
}

TEST(Module, CheckReportsADamagedModule) {
    Bytes bytes = file("dnb7.xm");
    bytes.resize(bytes.size() / 2);
    std::vector<std::string> p = check_file(DATA_FILES[0], bytes);
    // One damage must give one problem, not a chain of follow-on reports.
    ASSERT_EQ(p.size(), 1u);
    EXPECT_NE(p[0].find("dnb7.xm"), std::string::npos);
    p = check_file(DATA_FILES[0], Bytes{'n', 'o'});
    ASSERT_EQ(p.size(), 1u);
}

TEST(Sprites, CheckReportsALitEdge) {
    Bytes img = file("red.raw");
    // The red channel of the pixel at x = 63, y = 10, on the right edge, which has to be black.
    // The report gives the place as (x, y).
    img[(10 * 64 + 63) * 3] = 40;
    const std::vector<std::string> p = check_file(DATA_FILES[7], img);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_NE(p[0].find("(63, 10)"), std::string::npos) << p[0];
    // 100 zero bytes have no lit edge, but the size is wrong, and that alone must be reported
    // once.
    EXPECT_EQ(check_file(DATA_FILES[7], Bytes(100, 0)).size(), 1u);
}

} // namespace
