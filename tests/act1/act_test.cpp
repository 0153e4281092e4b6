// act_test.cpp: the opening act driven frame by frame through a machine:
// its sync commands, fades, text rows, end and key, and the order of a frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "../e2e/golden.h"
#include "act1/act_one.h"
#include "act1/field.h"
#include "act1/fonts.h"
#include "act1/logo.h"
#include "act1/ramps.h"
#include "audio/music.h"
#include "host/capture.h"
#include "machine/machine.h"
#include "platform/pc.h"
#include "platform/pc_host.h"
#include "platform/random15.h"
#include "video/present.h"
#include "video/surface.h"

namespace {

// A proportional strip in which every code 32..90 is 6 pixels wide, each glyph
// but the space with ink in columns 1..4 of rows 3..22.
void fixture_prop_font() {
    memset(PropFont, 1, sizeof PropFont);
    for (int n = 0; n < 59; n++) {
        PropFont[PROP_MARKER_ROW * PROP_FONT_WIDTH + 7 * n] = 0;
        PropFont[PROP_MARKER_ROW * PROP_FONT_WIDTH + 7 * n + 6] = 0;
        if (n == 0)
            continue;
        for (int r = 3; r < 23; r++)
            for (int k = 1; k < 5; k++)
                PropFont[r * PROP_FONT_WIDTH + 7 * n + k] = 0;
    }
    prop_font_measure();
}

// A machine over an empty folder, and the act's surfaces, field, ramps, logo
// and font, made once for every test.
class ActEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        machine::Machine::Config config;
        config.data_dir = ::testing::TempDir();
        pc = std::make_unique<machine::Machine>(std::move(config));
        pc_bind(pc.get());
        ASSERT_EQ(surface_alloc(320, 240, &backSurface), 1);
        ASSERT_EQ(surface_alloc(320, 240, &TextLayer), 1);
        ASSERT_EQ(surface_alloc(320, 240, &screenSurface), 1);
        random15State = 1;
        field_build(320, 240);
        ramps_build();
        fixture_prop_font();
    }
    void TearDown() override {
        pc_bind(nullptr);
        pc.reset();
    }
    static std::unique_ptr<machine::Machine> pc;
};

std::unique_ptr<machine::Machine> ActEnvironment::pc;
::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new ActEnvironment);

std::vector<uint32_t> pixels(const FRAMEBUFFER& s) {
    return std::vector<uint32_t>(s.data32, s.data32 + s.XRES * s.YRES);
}

void fill(FRAMEBUFFER& s, uint32_t colour) {
    for (int i = 0; i < s.XRES * s.YRES; i++)
        s.data32[i] = colour;
}

class ActTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Drain keys a test left behind.
        while (pc_kbhit())
            pc_getch();
        SyncCommand.store(0);
        TickCounter.store(0);
        memset(LogoMask, 0, sizeof LogoMask);
        fill(backSurface, 0x00204060);
        fill(TextLayer, 0x00808080);
        fill(screenSurface, 0);
        act_one_begin(&state);
    }
    void TearDown() override { ActEnvironment::pc->set_boundary_handler(nullptr); }

    // One frame with `sync` delivered just before it; true when it was drawn.
    bool frame(uint32_t sync) {
        SyncCommand.store(sync);
        return act_one_frame(&state) != 0;
    }
    bool frame() { return act_one_frame(&state) != 0; }

    ActOneState state;
};

TEST_F(ActTest, StartValues) {
    EXPECT_EQ(state.fade_kind, FADE_BLACK);
    EXPECT_EQ(state.fade_level, 0);
    EXPECT_EQ(state.fade_step, 1);
    EXPECT_EQ(state.text_row, -1);
    EXPECT_FALSE(state.text_shown);
    EXPECT_EQ(state.text_level, 0);
    EXPECT_EQ(state.text_step, 8);
    EXPECT_EQ(state.centre_x, 100);
    EXPECT_EQ(state.centre_y, 100);
    EXPECT_EQ(state.phase, 2.0f);
}

TEST_F(ActTest, FirstFrameFadesThroughBlackAtLevelOne) {
    ASSERT_TRUE(frame());
    EXPECT_EQ(state.centre_x, 118);
    EXPECT_EQ(state.centre_y, 174);
    EXPECT_EQ(state.fade_level, 1);
    // Level 1 leaves every channel at 0 or 1; the screen shows the frame.
    for (uint32_t p : pixels(backSurface)) {
        ASSERT_LE(p & 0xFF, 1u);
        ASSERT_LE(p >> 8 & 0xFF, 1u);
        ASSERT_LE(p >> 16 & 0xFF, 1u);
    }
    EXPECT_EQ(pixels(screenSurface), pixels(backSurface));
}

TEST_F(ActTest, FadesInOverTheFirstFramesAndStays) {
    for (int n = 1; n <= 130; n++) {
        ASSERT_TRUE(frame());
        ASSERT_EQ(state.fade_level, n < 127 ? n : 127) << n;
    }
}

TEST_F(ActTest, PhaseAndCentreFollowTheTickCounter) {
    TickCounter.store(100);
    ASSERT_TRUE(frame());
    EXPECT_EQ(state.phase, (float)(100 * 0.015));
    TickCounter.store(350);
    ASSERT_TRUE(frame());
    double phase = (float)(100 * 0.015);
    EXPECT_EQ(state.centre_x, (int)(std::cos(phase) * 100.0 + 160.0));
    EXPECT_EQ(state.centre_y, (int)(std::sin(phase) * 60.0 + 120.0));
    EXPECT_EQ(state.phase, (float)(350 * 0.015));
}

TEST_F(ActTest, WhiteReachedOnTheNinthFrameAndBackAtOnce) {
    // A dark logo keeps the picture from whitening before the ramp does.
    for (int y = 80; y < 160; y++)
        for (int x = 80; x < 240; x++)
            LogoMask[y * 320 + x] = 1;
    ASSERT_TRUE(frame(0x6F));
    EXPECT_EQ(SyncCommand.load(), 0u);
    EXPECT_EQ(state.fade_kind, FADE_WHITE);
    EXPECT_EQ(state.fade_level, 15);
    for (int n = 2; n <= 9; n++) {
        bool allWhite = true;
        ASSERT_TRUE(frame());
        for (uint32_t p : pixels(screenSurface))
            allWhite = allWhite && (p & 0x00FFFFFF) == 0x00FFFFFF;
        EXPECT_EQ(state.fade_level, n < 9 ? 15 * n : 127) << n;
        EXPECT_EQ(allWhite, n == 9) << n;
    }
    ASSERT_TRUE(frame());
    ASSERT_EQ(state.fade_level, 127);
    ASSERT_TRUE(frame(0x70));
    EXPECT_EQ(state.fade_level, 0);
    EXPECT_EQ(state.fade_step, 0);
    int notWhite = 0;
    for (uint32_t p : pixels(screenSurface))
        notWhite += (p & 0x00FFFFFF) != 0x00FFFFFF;
    EXPECT_GT(notWhite, 320 * 240 / 2);
    // A 0x72 stays at level 0: the level cannot fall below it.
    ASSERT_TRUE(frame(0x72));
    ASSERT_TRUE(frame());
    EXPECT_EQ(state.fade_level, 0);
    EXPECT_EQ(state.fade_kind, FADE_WHITE);
}

TEST_F(ActTest, BlackFadeReversesHalfway) {
    for (int n = 0; n < 10; n++)
        ASSERT_TRUE(frame());
    ASSERT_EQ(state.fade_level, 10);
    ASSERT_TRUE(frame(0x23));
    EXPECT_EQ(state.fade_level, 13);
    ASSERT_TRUE(frame());
    EXPECT_EQ(state.fade_level, 16);
    ASSERT_TRUE(frame(0x32));
    EXPECT_EQ(state.fade_level, 14);
    for (int n = 0; n < 10; n++)
        ASSERT_TRUE(frame());
    EXPECT_EQ(state.fade_level, 0);
    EXPECT_EQ(state.fade_kind, FADE_BLACK);
    // Black at level 0 turns the whole frame black.
    for (uint32_t p : pixels(screenSurface))
        ASSERT_EQ(p & 0x00FFFFFF, 0u);
}

TEST_F(ActTest, FirstRowFadesInFromBlack) {
    ASSERT_TRUE(frame(0x10));
    EXPECT_EQ(SyncCommand.load(), 0u);
    EXPECT_EQ(state.text_row, 0);
    EXPECT_TRUE(state.text_shown);
    // Drawn and darkened at level 0 in this very frame: the whole layer black.
    for (uint32_t p : pixels(TextLayer))
        ASSERT_EQ(p & 0x00FFFFFF, 0u);
    EXPECT_EQ(state.text_level, 8);
    for (int n = 2; n <= 20; n++) {
        ASSERT_TRUE(frame());
        ASSERT_EQ(state.text_level, n < 16 ? 8 * n : 127) << n;
        ASSERT_TRUE(state.text_shown);
    }
    // The red row is in the layer, and only red.
    int red = 0;
    for (uint32_t p : pixels(TextLayer)) {
        ASSERT_EQ(p & 0x0000FFFF, 0u);
        red += (p >> 16 & 0xFF) > 100;
    }
    EXPECT_GT(red, 100);
}

TEST_F(ActTest, RowFadesOutOverFifteenFrames) {
    ASSERT_TRUE(frame(0x10));
    for (int n = 0; n < 20; n++)
        ASSERT_TRUE(frame());
    ASSERT_EQ(state.text_level, 127);
    ASSERT_TRUE(frame(0x50));
    EXPECT_EQ(state.text_level, 119);
    EXPECT_EQ(state.text_step, -8);
    for (int n = 2; n <= 15; n++) {
        ASSERT_TRUE(frame());
        ASSERT_TRUE(state.text_shown) << n;
        ASSERT_EQ(state.text_level, 127 - 8 * n) << n;
    }
    ASSERT_TRUE(frame());
    EXPECT_FALSE(state.text_shown);
    EXPECT_EQ(state.text_level, 0);
    // Hidden, the layer is neither redrawn nor darkened.
    std::vector<uint32_t> layer = pixels(TextLayer);
    ASSERT_TRUE(frame());
    EXPECT_EQ(pixels(TextLayer), layer);
    // The next row fades in from black.
    ASSERT_TRUE(frame(0x10));
    EXPECT_EQ(state.text_row, 1);
    EXPECT_EQ(state.text_level, 8);
}

TEST_F(ActTest, NextRowWhileShownSwitchesAtFullLevel) {
    ASSERT_TRUE(frame(0x10));
    for (int n = 0; n < 20; n++)
        ASSERT_TRUE(frame());
    ASSERT_TRUE(frame(0x11));
    EXPECT_EQ(state.text_row, 1);
    EXPECT_EQ(state.text_level, 127);
}

TEST_F(ActTest, CommandOneAfterTheLastRowChangesNothing) {
    for (int row = 0; row < TEXT_ROWS; row++) {
        ASSERT_TRUE(frame(0x10));
        ASSERT_EQ(state.text_row, row);
    }
    ActOneState before = state;
    ASSERT_TRUE(frame(0x10));
    EXPECT_EQ(SyncCommand.load(), 0u);
    EXPECT_EQ(state.text_row, TEXT_ROWS - 1);
    EXPECT_TRUE(state.text_shown);
    EXPECT_EQ(state.text_level, before.text_level + 8);
    // Faded out, the last row stays hidden.
    for (int n = 0; n < 30; n++)
        ASSERT_TRUE(frame(n == 0 ? 0x50 : 0));
    ASSERT_FALSE(state.text_shown);
    ASSERT_TRUE(frame(0x10));
    EXPECT_FALSE(state.text_shown);
    EXPECT_EQ(state.text_row, TEXT_ROWS - 1);
}

TEST_F(ActTest, CommandFiveBeforeAnyRowChangesNothing) {
    std::vector<uint32_t> layer = pixels(TextLayer);
    ASSERT_TRUE(frame(0x50));
    EXPECT_EQ(SyncCommand.load(), 0u);
    EXPECT_FALSE(state.text_shown);
    EXPECT_EQ(state.text_row, -1);
    EXPECT_EQ(state.text_step, 8);
    EXPECT_EQ(pixels(TextLayer), layer);
    // The first command 1 still chooses row 0, fading in.
    ASSERT_TRUE(frame(0x10));
    EXPECT_EQ(state.text_row, 0);
    EXPECT_EQ(state.text_level, 8);
}

TEST_F(ActTest, EndCommandReturnsWithoutDrawing) {
    ASSERT_TRUE(frame());
    std::vector<uint32_t> back = pixels(backSurface), screen = pixels(screenSurface);
    uint32_t random = random15State;
    ActOneState before = state;
    EXPECT_FALSE(frame(0xF3));
    EXPECT_EQ(SyncCommand.load(), 0u);
    EXPECT_EQ(pixels(backSurface), back);
    EXPECT_EQ(pixels(screenSurface), screen);
    EXPECT_EQ(random15State, random);
    EXPECT_EQ(state.fade_level, before.fade_level);
    EXPECT_FALSE(frame(0xF0));
}

TEST_F(ActTest, UnknownCommandsStayPending) {
    for (uint32_t sync : {0x40u, 0x00u, 0x4Fu, 0x81u, 0x9Au, 0xEEu}) {
        act_one_begin(&state);
        ASSERT_TRUE(frame(sync));
        EXPECT_EQ(SyncCommand.load(), sync);
        ASSERT_TRUE(frame());
        EXPECT_EQ(SyncCommand.load(), sync);
        EXPECT_EQ(state.fade_level, 2);
        EXPECT_EQ(state.fade_step, 1);
        EXPECT_EQ(state.fade_kind, FADE_BLACK);
        EXPECT_EQ(state.text_row, -1);
        EXPECT_FALSE(state.text_shown);
    }
}

TEST_F(ActTest, ByteDeliveredAfterTheReadStaysForTheNextFrame) {
    // The word is cleared only while it still holds the value read.
    SyncCommand.store(0x23);
    sync_compare_clear(0x10);
    EXPECT_EQ(SyncCommand.load(), 0x23u);
    // The act clears what it handled; a byte arriving during the rest of the
    // frame waits for the next frame.
    ASSERT_TRUE(frame(0x10));
    SyncCommand.store(0x23);
    EXPECT_EQ(SyncCommand.load(), 0x23u);
    ASSERT_TRUE(frame());
    EXPECT_EQ(state.fade_step, 3);
    EXPECT_EQ(SyncCommand.load(), 0u);
}

TEST_F(ActTest, KeyEndsTheActBeforeTheSyncAndStaysWaiting) {
    ASSERT_TRUE(frame());
    std::vector<uint32_t> back = pixels(backSurface);
    ActEnvironment::pc->push_key(machine::Key{'q', false});
    EXPECT_FALSE(frame(0x10));
    EXPECT_EQ(SyncCommand.load(), 0x10u);
    EXPECT_EQ(state.text_row, -1);
    EXPECT_EQ(pixels(backSurface), back);
    EXPECT_TRUE(pc_kbhit());
    EXPECT_EQ(pc_getch(), 'q');
}

TEST_F(ActTest, RunEndsOnCommand15AtItsFrame) {
    int polls = 0;
    ActEnvironment::pc->set_boundary_handler([&](machine::Boundary) {
        if (++polls == 6)
            SyncCommand.store(0xF7);
    });
    uint32_t expect = random15State;
    act_one_run();
    EXPECT_EQ(polls, 6);
    EXPECT_EQ(SyncCommand.load(), 0u);
    // Five frames drew their noise, one number per pixel; the sixth none.
    for (int n = 0; n < 5 * 320 * 240; n++)
        expect = expect * 1103515245u + 12345u;
    EXPECT_EQ(random15State, expect);
}

TEST_F(ActTest, RunEndsOnAKeyAndLeavesIt) {
    int polls = 0;
    ActEnvironment::pc->set_boundary_handler([&](machine::Boundary) {
        if (++polls == 4)
            ActEnvironment::pc->push_key(machine::Key{27, false});
    });
    act_one_run();
    ActEnvironment::pc->set_boundary_handler(nullptr);
    EXPECT_EQ(polls, 4);
    EXPECT_TRUE(pc_kbhit());
    EXPECT_EQ(pc_getch(), 27);
}

int top_bytes(const FRAMEBUFFER& s) {
    int count = 0;
    for (int i = 0; i < s.XRES * s.YRES; i++)
        count += (s.data32[i] >> 24) != 0;
    return count;
}

// The star is the act's one colour with a top byte (0xFFFFFFFF); the logo
// and the noise have none. A logo over the whole frame paints over the star,
// and no top byte is left; a hole in it where the star goes lets the star's
// top byte through, to be smeared by the warp and the glow.
TEST_F(ActTest, OnlyTheStarSetsTopBytes) {
    memset(LogoMask, 1, sizeof LogoMask);
    ASSERT_TRUE(frame());
    EXPECT_EQ(top_bytes(backSurface), 0);
    act_one_begin(&state);
    for (int y = 80; y < 120; y++)
        for (int x = 80; x < 120; x++)
            LogoMask[y * 320 + x] = 0;
    ASSERT_TRUE(frame());
    EXPECT_GT(top_bytes(backSurface), 0);
}

// FNV-1a 64 of every byte of the backSurface's and then the TextLayer's
// pixels, the top bytes included.
std::string frame_hash() {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const FRAMEBUFFER* s : {&backSurface, &TextLayer})
        for (int i = 0; i < s->XRES * s->YRES * 4; i++) {
            hash ^= s->data8[i];
            hash *= 0x100000001b3ull;
        }
    return e2e::golden_hex(hash);
}

// The backSurface as an RGB picture.
machine::Image back_picture() {
    machine::Image image;
    image.width = backSurface.XRES;
    image.height = backSurface.YRES;
    for (int i = 0; i < image.width * image.height; i++)
        for (int shift : {16, 8, 0})
            image.rgb.push_back(uint8_t(backSurface.data32[i] >> shift));
    return image;
}

// Four frames over a striped logo, one of each kind: a row fading in over a
// black fade, the next frame of both, a white fade reading 0x64, and the next
// row at once. Both surfaces after each frame are held in a golden table.
TEST_F(ActTest, FramesMatchTheGoldenTable) {
    std::string error;
    auto table = e2e::load_golden(AFTERGLOW_SOURCE_DIR "/tests/act1/act_frames.tsv", &error);
    ASSERT_TRUE(table) << error;
    random15State = 1; // the noise drawn from a known point, whatever ran before
    for (int y = 50; y < 120; y++)
        for (int x = 40; x < 280; x++)
            LogoMask[y * 320 + x] = (x / 9 + y / 4) % 2;
    const struct {
        uint32_t sync;
        int tick;
    } steps[] = {{0x10, 30}, {0x00, 61}, {0x64, 61}, {0x11, 90}};
    std::vector<std::string> hashes;
    std::vector<machine::Image> pictures;
    for (const auto& step : steps) {
        TickCounter.store(step.tick);
        ASSERT_TRUE(frame(step.sync));
        EXPECT_EQ(pixels(screenSurface), pixels(backSurface));
        hashes.push_back(frame_hash());
        pictures.push_back(back_picture());
    }
    ASSERT_EQ(table->last_frame(), hashes.size());
    e2e::check_golden(
        *table, [&](uint64_t frame) { return hashes.at(frame - 1); },
        [&](uint64_t frame, const std::filesystem::path& png) {
            host::write_png(png, pictures.at(frame - 1));
            return true;
        });
}

TEST(TextRowTable, EightRowsOfTheirLengthsAndCharacters) {
    const int lengths[TEXT_ROWS] = {9, 20, 17, 12, 14, 13, 18, 20};
    for (int i = 0; i < TEXT_ROWS; i++) {
        EXPECT_EQ(TextRowTable[i].x, 10);
        EXPECT_EQ(TextRowTable[i].y, 10 + 26 * i);
        ASSERT_EQ((int)strlen(TextRowTable[i].text), lengths[i]) << i;
        for (const char* c = TextRowTable[i].text; *c; c++)
            EXPECT_TRUE((*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
                        strchr(" ,-!", *c) != nullptr)
                << i << ": " << *c;
    }
}

} // namespace
