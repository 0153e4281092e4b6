// timeline_e2e_test.cpp: the second act in headless runs of the show, on
// copies of the generated data folder whose module ends the opening act at
// once and then carries chosen sync commands at chosen rows. A trace row k
// shows the display at frame boundary k, the picture presented by the frame
// before; the syncs listed in row k are read by the frame drawn after it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../e2e/golden_run.h"
#include "../e2e/sync_fixture.h"
#include "datagen/xm_writer.h"

namespace {

namespace xm = datagen::xm;

using e2e::data_copy;
using e2e::flat_hash;
using e2e::run_show;
using e2e::Show;

const std::string WHITE = flat_hash(255, 255, 255);

// Pattern 0 (256 rows of 6 ticks, about 8.4 frames of 70 Hz a row) carries
// 0xF0 at row 1, which ends the opening act, and then the given syncs; the
// song then loops over the quiet pattern 1, so no sync comes twice.
xm::Module act_module(const std::vector<std::pair<int, uint8_t>>& syncs) {
    std::vector<std::pair<int, uint8_t>> all = {{1, 0xF0}};
    all.insert(all.end(), syncs.begin(), syncs.end());
    xm::Module m = e2e::sync_module("act2 timeline", 256, all);
    m.patterns.push_back(xm::Pattern(64, 2));
    m.orders = {0, 1};
    m.restart = 1;
    return m;
}

// The largest channel byte of the picture inside [x0, x1) x [y0, y1).
int largest(const e2e::Picture& p, int x0, int y0, int x1, int y1) {
    int most = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++)
            for (int c = 0; c < 3; c++)
                most = std::max<int>(most, p.rgb[static_cast<size_t>(y * p.width + x) * 3 + c]);
    return most;
}

// The smallest channel byte of the whole picture.
int smallest(const e2e::Picture& p) {
    int least = 255;
    for (uint8_t byte : p.rgb)
        least = std::min<int>(least, byte);
    return least;
}

// Upper right, clear of the page panel (x below 230, y below 190) and of the
// dot-matrix band (y from about 120 on the right): only the tunnel and the
// particles show there.
int upper_right(const e2e::Picture& p) {
    return largest(p, 240, 0, 320, 100);
}

} // namespace

TEST(ActTwoEndToEnd, OpensOnWhiteAndHoldsItOnCommandSevenZero) {
    E2E_REQUIRE_DATA();
    xm::Module m = act_module({{30, 0x70}, {60, 0x75}});
    Show show;
    run_show(show, data_copy(&m), {"--max-frames", "700"});
    ASSERT_EQ(show.run.status, 3) << show.run.err;
    const uint64_t start = show.frame_of("f0"), hold = show.frame_of("70");
    const uint64_t release = show.frame_of("75");
    ASSERT_GT(start, 0u);
    ASSERT_GT(hold, start + 200);
    ASSERT_GT(release, hold + 200);
    // The act's first frame lays the WhiteRamp at 127; the next ones less.
    EXPECT_EQ(show.hash(start + 2), WHITE);
    EXPECT_NE(show.hash(start + 200), WHITE);
    // 0x70: white from the frame that reads it until the next command 7.
    for (uint64_t k = hold + 1; k <= release; k++)
        ASSERT_EQ(show.hash(k), WHITE) << k;
    EXPECT_NE(show.hash(release + 1), WHITE); // level 122
}

TEST(ActTwoEndToEnd, OtherCommandsChangeNothing) {
    E2E_REQUIRE_DATA();
    xm::Module with = act_module({{20, 0x30}, {30, 0xA5}, {40, 0x6F}});
    xm::Module without = act_module({});
    Show a, b;
    run_show(a, data_copy(&with), {"--max-frames", "500"});
    run_show(b, data_copy(&without), {"--max-frames", "500"});
    ASSERT_EQ(a.run.rows.size(), 500u);
    ASSERT_EQ(b.run.rows.size(), 500u);
    ASSERT_GT(a.frame_of("6f"), 0u);
    for (uint64_t k = 1; k <= 500; k++)
        ASSERT_EQ(a.hash(k), b.hash(k)) << k;
}

TEST(ActTwoEndToEnd, CommandFifteenSwitchesTunnelAndRestartsTheFlash) {
    E2E_REQUIRE_DATA();
    // Without "mtun2.raw" the sphere is black, so its mode shows as darkness.
    xm::Module m = act_module({{40, 0xF3}, {130, 0xF3}});
    Show show;
    const uint64_t frames = 1500;
    Show probe;
    run_show(probe, data_copy(&m, {"mtun2.raw"}), {"--max-frames", std::to_string(frames)});
    ASSERT_EQ(probe.run.status, 3) << probe.run.err;
    const uint64_t sphere = probe.frame_of("f3", 1), cylinder = probe.frame_of("f3", 2);
    ASSERT_GT(sphere, 200u);
    ASSERT_GT(cylinder, sphere + 300);
    ASSERT_LT(cylinder + 200, frames);
    const std::string shots = std::to_string(sphere - 10) + "," + std::to_string(sphere + 1) + "," +
                              std::to_string(sphere + 180) + "," + std::to_string(cylinder + 1) +
                              "," + std::to_string(cylinder + 180);
    run_show(show, data_copy(&m, {"mtun2.raw"}), {"--max-frames", std::to_string(frames)}, shots);
    ASSERT_EQ(show.run.status, 3) << show.run.err;
    ASSERT_EQ(show.frame_of("f3", 1), sphere);
    // Each switch restarts the flash at 127, less the step of its own frame:
    // the WhiteRamp at 126 leaves every byte at 254 or 255.
    auto before = show.picture(sphere - 10), inSphere = show.picture(sphere + 180);
    auto back = show.picture(cylinder + 180);
    auto flash = show.picture(sphere + 1), flashBack = show.picture(cylinder + 1);
    ASSERT_TRUE(before && inSphere && back && flash && flashBack);
    EXPECT_GE(smallest(*flash), 254);
    EXPECT_GE(smallest(*flashBack), 254);
    EXPECT_NE(show.hash(sphere + 1), WHITE);
    EXPECT_LT(smallest(*before), 200);
    EXPECT_GT(upper_right(*before), 40);
    EXPECT_EQ(upper_right(*inSphere), 0);
    EXPECT_GT(upper_right(*back), 40);
}

TEST(ActTwoEndToEnd, EscGivesThirtyOneFadingFramesAndEndsTheShow) {
    E2E_REQUIRE_DATA();
    xm::Module m = act_module({});
    Show show;
    run_show(show, data_copy(&m), {"--keys", "300:esc", "--max-frames", "1000"}, "331,332");
    ASSERT_EQ(show.run.status, 0) << show.run.err;
    // The poll at boundary 300 finds Esc; frames 301..331 are presented, the
    // frame at 332 finds the level below 1 and the act returns.
    ASSERT_EQ(show.run.rows.size(), 332u);
    auto level7 = show.picture(331), level3 = show.picture(332);
    ASSERT_TRUE(level7 && level3);
    EXPECT_LE(largest(*level7, 0, 0, 320, 240), 255 * 7 / 128);
    EXPECT_LE(largest(*level3, 0, 0, 320, 240), 255 * 3 / 128);
    EXPECT_GT(largest(*level7, 0, 0, 320, 240), 0);
}

TEST(ActTwoEndToEnd, EscDuringTheOpeningActEndsThroughTheFade) {
    E2E_REQUIRE_DATA();
    Show show;
    run_show(show, data_copy(nullptr), {"--keys", "30:esc", "--max-frames", "1000"});
    ASSERT_EQ(show.run.status, 0) << show.run.err;
    EXPECT_EQ(show.run.rows.size(), 30u + 32u);
}

TEST(ActTwoEndToEnd, UpAtTheFirstLineOnlyRedrawsThePage) {
    E2E_REQUIRE_DATA();
    // No sync after the opening act's end and nothing in mode 0 follows the
    // ticks: a key only delays every later frame by its one poll.
    xm::Module m = act_module({});
    Show plain, up, down;
    run_show(plain, data_copy(&m), {"--max-frames", "400"});
    run_show(up, data_copy(&m), {"--keys", "200:up", "--max-frames", "401"});
    run_show(down, data_copy(&m), {"--keys", "200:down", "--max-frames", "401"});
    ASSERT_EQ(plain.run.rows.size(), 400u);
    ASSERT_EQ(up.run.rows.size(), 401u);
    ASSERT_EQ(down.run.rows.size(), 401u);
    for (uint64_t k = 1; k < 200; k++)
        ASSERT_EQ(up.hash(k), plain.hash(k)) << k;
    bool moved = false;
    for (uint64_t k = 201; k <= 400; k++) {
        ASSERT_EQ(up.hash(k + 1), plain.hash(k)) << k;
        moved = moved || down.hash(k + 1) != plain.hash(k);
    }
    EXPECT_TRUE(moved);
}

// Golden frames of the act with the generated data, the opening act ended by
// a key: frame, trace hash. A change here is a deliberate change of the
// picture, explained in its commit.
TEST(ActTwoEndToEnd, GoldenFrames) {
    E2E_REQUIRE_DATA();
    std::string error;
    auto table = e2e::load_golden(AFTERGLOW_SOURCE_DIR "/tests/act2/golden_frames.tsv", &error);
    ASSERT_TRUE(table) << error;
    ASSERT_FALSE(table->keys.empty());
    Show show;
    e2e::run_golden(show, *table);
    // The table's last frame is the closing fade's last: the show ends there.
    ASSERT_EQ(show.run.status, 0) << show.run.err;
    ASSERT_EQ(show.run.rows.size(), table->last_frame());
    e2e::check_golden(*table, show);
}
