// timeline_e2e_test.cpp: the opening act in headless runs of the show, on a
// copy of the generated data folder whose module carries chosen sync
// commands at chosen rows, checked through the trace and captured frames.
// A trace row k shows the display at frame boundary k, that is the picture
// the act presented in frame k - 1; the syncs listed in row k are read by
// frame k.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../e2e/golden_run.h"
#include "../e2e/sync_fixture.h"
#include "act1/act_one.h"
#include "act1/fonts.h"
#include "datagen/xm_writer.h"
#include "machine/machine.h"
#include "platform/pc_host.h"

namespace {

namespace xm = datagen::xm;

using e2e::data_copy;
using e2e::flat_hash;
using e2e::run_show;
using e2e::Show;

const std::string BLACK = flat_hash(0, 0, 0);
const std::string WHITE = flat_hash(255, 255, 255);

// A one-pattern module of 64 rows at 6 ticks a row (about 8.6 frames of 70 Hz
// a row), with a quiet note and the given (row, byte) sync commands.
xm::Module sync_module(const std::vector<std::pair<int, uint8_t>>& syncs) {
    return e2e::sync_module("act1 timeline", 64, syncs);
}

// The rows holding a pixel that is not black, and whether any such pixel has
// green or blue.
struct Ink {
    int top = -1, bottom = -1;
    bool onlyRed = true;
};
Ink ink_of(const e2e::Picture& p) {
    Ink ink;
    for (int y = 0; y < p.height; y++)
        for (int x = 0; x < p.width; x++) {
            const uint8_t* px = &p.rgb[(size_t)(y * p.width + x) * 3];
            if (px[0] || px[1] || px[2]) {
                if (ink.top < 0)
                    ink.top = y;
                ink.bottom = y;
                ink.onlyRed = ink.onlyRed && px[1] == 0 && px[2] == 0;
            }
        }
    return ink;
}

TEST(ActOneTimeline, TextRowsOverABlackFrame) {
    E2E_REQUIRE_DATA();
    // 0x3F holds the frame black, so each picture is exactly the text band.
    xm::Module m = sync_module({{0, 0x3F}, {2, 0x10}, {8, 0x50}, {14, 0x11}, {20, 0xF3}});
    Show show;
    run_show(show, data_copy(&m), {"--max-frames", "400"}, "1-200");
    ASSERT_EQ(show.run.status, 3) << show.run.err;
    uint64_t first = show.frame_of("10"), out = show.frame_of("50");
    uint64_t next = show.frame_of("11"), end = show.frame_of("f3");
    ASSERT_GT(first, 2u);
    ASSERT_GT(out, first + 16);
    ASSERT_GT(next, out + 17);
    ASSERT_GT(end, next + 2);
    ASSERT_LT(end + 2, 200u);

    for (uint64_t k = 2; k <= first + 1; k++)
        EXPECT_EQ(show.hash(k), BLACK) << k;
    // Row 0 drawn in the frame of its command: the layer turned black, the
    // next frame shows the row at level 8, red, inside its band 7..41.
    auto p = show.picture(first + 2);
    ASSERT_TRUE(p);
    Ink ink = ink_of(*p);
    EXPECT_GE(ink.top, 7);
    EXPECT_LE(ink.bottom, 41);
    EXPECT_GT(ink.bottom, ink.top);
    EXPECT_TRUE(ink.onlyRed);
    // Laid over on the 15 frames of the fade-out, then gone: every frame
    // from the first row's to the last of its fade-out as a trusted run
    // drew it.
    std::string error;
    auto table = e2e::load_golden(AFTERGLOW_SOURCE_DIR "/tests/act1/text_band_frames.tsv", &error);
    ASSERT_TRUE(table) << error;
    ASSERT_EQ(table->frames.front().first, first + 2);
    ASSERT_EQ(table->frames.back().first, out + 15);
    ASSERT_EQ(table->frames.size(), out + 15 - (first + 2) + 1);
    e2e::check_golden(*table, show);
    for (uint64_t k = out + 16; k <= next + 1; k++)
        EXPECT_EQ(show.hash(k), BLACK) << k;
    // The next row fades in from black in its own band, 33..67.
    p = show.picture(next + 2);
    ASSERT_TRUE(p);
    ink = ink_of(*p);
    EXPECT_GE(ink.top, 33);
    EXPECT_LE(ink.bottom, 67);
    EXPECT_TRUE(ink.onlyRed);
    // 0xF3 ends the act at the start of its frame: nothing more is drawn
    // before the second act's first frame.
    EXPECT_EQ(show.hash(end + 1), show.hash(end));
    EXPECT_NE(show.hash(end + 2), show.hash(end + 1));
}

TEST(ActOneTimeline, FirstFrameAndTheWhiteFade) {
    E2E_REQUIRE_DATA();
    xm::Module m = sync_module({{3, 0x6F}, {6, 0x70}});
    Show show;
    run_show(show, data_copy(&m), {"--max-frames", "120"}, "2");
    ASSERT_EQ(show.run.status, 3) << show.run.err;
    // The first frame goes through the BlackRamp at level 1.
    auto p = show.picture(2);
    ASSERT_TRUE(p);
    for (uint8_t byte : p->rgb)
        ASSERT_LE(byte, 1);
    uint64_t white = show.frame_of("6f"), back = show.frame_of("70");
    ASSERT_GT(white, 2u);
    ASSERT_GT(back, white + 10);
    // Pure white on the ninth frame, counting the frame that reads 0x6F.
    EXPECT_NE(show.hash(white + 8), WHITE);
    for (uint64_t k = white + 9; k <= back; k++)
        EXPECT_EQ(show.hash(k), WHITE) << k;
    // 0x70 brings the picture back at once.
    EXPECT_NE(show.hash(back + 1), WHITE);
}

TEST(ActOneTimeline, UnknownCommandChangesNothing) {
    E2E_REQUIRE_DATA();
    xm::Module with = sync_module({{2, 0x40}, {5, 0x40}});
    xm::Module without = sync_module({});
    Show a, b;
    run_show(a, data_copy(&with), {"--max-frames", "80"});
    run_show(b, data_copy(&without), {"--max-frames", "80"});
    ASSERT_EQ(a.run.rows.size(), 80u);
    ASSERT_EQ(b.run.rows.size(), 80u);
    ASSERT_GT(a.frame_of("40"), 0u);
    for (uint64_t k = 1; k <= 80; k++)
        EXPECT_EQ(a.hash(k), b.hash(k)) << k;
}

TEST(ActOneTimeline, KeyEndsTheActAndWaitsForTheSecond) {
    E2E_REQUIRE_DATA();
    // Escape during the act reaches the second act, whose closing fade ends
    // the show: the act left the key in the buffer.
    Show show;
    run_show(show, data_copy(nullptr), {"--keys", "30:esc", "--max-frames", "2000"});
    EXPECT_EQ(show.run.status, 0) << show.run.err;
    ASSERT_GE(show.run.rows.size(), 31u);
    EXPECT_LT(show.run.rows.size(), 2000u);
}

TEST(ActOneTimeline, MissingFixedFont) {
    E2E_REQUIRE_DATA();
    Show show;
    run_show(show, data_copy(nullptr, {"rom1474.raw", "f2_842.raw"}), {"--max-frames", "50"});
    EXPECT_EQ(show.run.status, 0);
    EXPECT_EQ(show.run.out, "\nMissing file rom1474.raw");
}

TEST(ActOneTimeline, MissingPropFont) {
    E2E_REQUIRE_DATA();
    Show show;
    run_show(show, data_copy(nullptr, {"f2_842.raw"}), {"--max-frames", "50"});
    EXPECT_EQ(show.run.status, 0);
    EXPECT_EQ(show.run.out, "\nMissing file f2_842.raw");
}

TEST(ActOneTimeline, MissingLogoRunsWithoutIt) {
    E2E_REQUIRE_DATA();
    Show with, without;
    run_show(with, data_copy(nullptr), {"--max-frames", "40"});
    run_show(without, data_copy(nullptr, {"kv9lo3.raw"}), {"--max-frames", "40"});
    EXPECT_EQ(without.run.status, 3) << without.run.err;
    ASSERT_EQ(without.run.rows.size(), 40u);
    ASSERT_EQ(with.run.rows.size(), 40u);
    EXPECT_NE(with.hash(40), without.hash(40));
}

// Every announcement row, drawn with the generated font at its x, has a
// glyph for each character and ends inside the 320-pixel layer.
TEST(ActOneTimeline, RowsFitTheGeneratedFont) {
    E2E_REQUIRE_DATA();
    machine::Machine::Config config;
    config.data_dir = *e2e::data_folder();
    machine::Machine pc(std::move(config));
    pc_bind(&pc);
    fonts_load();
    pc_bind(nullptr);
    for (const TextRow& row : TextRowTable) {
        int end = row.x;
        for (const char* c = row.text; *c; c++) {
            EXPECT_GT(PropGlyphWidth[(unsigned char)*c], 0) << row.text << ": " << *c;
            end += PropGlyphWidth[(unsigned char)*c];
        }
        EXPECT_LE(end, 320) << row.text;
    }
}

// Golden frames of the act with the generated data: frame, trace hash. A
// change here is a deliberate change of the picture, explained in its commit.
TEST(ActOneTimeline, GoldenFrames) {
    E2E_REQUIRE_DATA();
    std::string error;
    auto table = e2e::load_golden(AFTERGLOW_SOURCE_DIR "/tests/act1/golden_frames.tsv", &error);
    ASSERT_TRUE(table) << error;
    Show show;
    e2e::run_golden(show, *table);
    // Still in the opening act, cut off by the frame limit.
    ASSERT_EQ(show.run.status, 3) << show.run.err;
    ASSERT_EQ(show.run.rows.size(), table->last_frame() + 1);
    e2e::check_golden(*table, show);
}

} // namespace
