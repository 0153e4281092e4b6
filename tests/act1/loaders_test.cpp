// loaders_test.cpp: the font strips and the logo mask read from files of the
// current directory, whatever their length, and the missing-font ends.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "act1/fonts.h"
#include "act1/logo.h"
#include "machine/machine.h"
#include "platform/pc_host.h"
#include "video/surface.h"

namespace {

namespace fs = std::filesystem;

// A data folder of its own and a machine over it, bound for one test.
class LoaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("act1_loaders_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        machine::Machine::Config config;
        config.data_dir = folder;
        pc = std::make_unique<machine::Machine>(std::move(config));
        pc_bind(pc.get());
        memset(&TextLayer, 0, sizeof TextLayer);
    }
    void TearDown() override {
        pc_bind(nullptr);
        pc.reset();
        fs::remove_all(folder);
    }
    // Writes `size` bytes, byte n being pattern(n), into the named file.
    void write_file(const char* name, size_t size, uint8_t (*pattern)(size_t)) {
        std::vector<uint8_t> bytes(size);
        for (size_t n = 0; n < size; n++)
            bytes[n] = pattern(n);
        FILE* file = std::fopen((folder / name).c_str(), "wb");
        ASSERT_NE(file, nullptr);
        if (size > 0)
            std::fwrite(bytes.data(), 1, size, file);
        std::fclose(file);
    }
    fs::path folder;
    std::unique_ptr<machine::Machine> pc;
};

uint8_t counting(size_t n) {
    return (uint8_t)(n * 7 + 3);
}
uint8_t ones(size_t) {
    return 1;
}
// A marker row of 6-wide glyphs: zeros at every seventh column and the one
// six after it; ink 0 everywhere above it.
uint8_t marked(size_t n) {
    if (n < PROP_MARKER_ROW * PROP_FONT_WIDTH)
        return 0;
    size_t column = n % PROP_FONT_WIDTH;
    return (column % 7 == 0 || column % 7 == 6) ? 0 : 9;
}

TEST_F(LoaderTest, FontsOfTheirExactLength) {
    write_file("rom1474.raw", 7110, counting);
    write_file("f2_842.raw", 23576, marked);
    fonts_load();
    EXPECT_EQ(TextLayer.XRES, 320);
    EXPECT_EQ(TextLayer.YRES, 240);
    EXPECT_EQ(TextLayer.mode, 16);
    EXPECT_NE(TextLayer.data32, nullptr);
    for (size_t n = 0; n < sizeof FixedFont; n++)
        ASSERT_EQ(FixedFont[n], counting(n)) << n;
    EXPECT_EQ(PropGlyphOffset[32], 0);
    EXPECT_EQ(PropGlyphWidth[32], 6);
    EXPECT_EQ(PropGlyphOffset[33], 7);
    EXPECT_EQ(PropGlyphWidth[90], 6);
    EXPECT_EQ(PropGlyphOffset[90], 7 * 58);
    EXPECT_EQ(PropGlyphWidth[31], 0);
}

TEST_F(LoaderTest, LongFontFilesAreCutToTheirStrips) {
    write_file("rom1474.raw", 9000, ones);
    write_file("f2_842.raw", 30000, marked);
    memset(FixedFont, 0xEE, sizeof FixedFont);
    fonts_load();
    for (uint8_t b : FixedFont)
        ASSERT_EQ(b, 1);
    EXPECT_EQ(PropGlyphWidth[33], 6);
}

TEST_F(LoaderTest, ShortFontFilesLeaveTheRestZero) {
    write_file("rom1474.raw", 100, ones);
    write_file("f2_842.raw", 0, ones);
    memset(FixedFont, 0xEE, sizeof FixedFont);
    memset(PropFont, 0xEE, sizeof PropFont);
    fonts_load();
    for (size_t n = 0; n < sizeof FixedFont; n++)
        ASSERT_EQ(FixedFont[n], n < 100 ? 1 : 0) << n;
    for (uint8_t b : PropFont)
        ASSERT_EQ(b, 0);
    // An all-zero marker row: 421 one-wide glyphs, measured up to code 255.
    EXPECT_EQ(PropGlyphWidth[255], 1);
}

// Runs fonts_load in a child; it reports "exact" on stderr when the console
// holds exactly `message`, and `untouched` when PropFont was not read, then
// exits with the program's status.
void load_expecting_end(machine::Machine& pc, const char* message) {
    memset(PropFont, 0xEE, sizeof PropFont);
    try {
        fonts_load();
    } catch (const machine::ProgramEnd& end) {
        bool untouched = true;
        for (uint8_t b : PropFont)
            untouched = untouched && b == 0xEE;
        std::fprintf(stderr, "%s%s\n", pc.console_text() == message ? "exact" : "other",
                     untouched ? " untouched" : " read");
        std::fflush(stderr);
        _exit(end.status);
    }
    _exit(99);
}

TEST_F(LoaderTest, MissingFixedFontEndsWithStatusZeroBeforeTheOther) {
    write_file("f2_842.raw", 23576, marked);
    EXPECT_EXIT(load_expecting_end(*pc, "\nMissing file rom1474.raw"), ::testing::ExitedWithCode(0),
                "exact untouched");
}

TEST_F(LoaderTest, MissingPropFontEndsWithStatusZero) {
    write_file("rom1474.raw", 7110, counting);
    EXPECT_EXIT(load_expecting_end(*pc, "\nMissing file f2_842.raw"), ::testing::ExitedWithCode(0),
                "exact untouched");
}

TEST_F(LoaderTest, MissingLogoLeavesTheMaskZero) {
    memset(LogoMask, 5, sizeof LogoMask);
    logo_load();
    for (uint8_t b : LogoMask)
        ASSERT_EQ(b, 0);
    EXPECT_EQ(pc->console_text(), "");
}

TEST_F(LoaderTest, LogoOfEveryLength) {
    const size_t sizes[] = {76800, 1000, 100000, 0};
    for (size_t size : sizes) {
        write_file("kv9lo3.raw", size, counting);
        memset(LogoMask, 5, sizeof LogoMask);
        logo_load();
        for (size_t n = 0; n < sizeof LogoMask; n++)
            ASSERT_EQ(LogoMask[n], n < size ? counting(n) : 0) << size << " at " << n;
    }
}

} // namespace
