// The second act's set-up and timeline, driven frame by frame, and its loop
// driven by keys through the machine.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "act1/act_one.h"
#include "act1/field.h"
#include "act1/fonts.h"
#include "act1/ramps.h"
#include "act2/act_two.h"
#include "act2/math3d.h"
#include "act2/pages.h"
#include "act2/tunnel.h"
#include "audio/music.h"
#include "machine/machine.h"
#include "platform/pc_host.h"
#include "video/surface.h"

namespace {

namespace fs = std::filesystem;

uint32_t fixture_texel(int r, int c) {
    return static_cast<uint32_t>(r << 16 | c << 8 | 0x40);
}

// A data folder with "mtun1.raw" only, a machine over it, and the act's
// surfaces: the frame, the text layer and a 320 x 240 x 32 screen.
class ActEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("act2_" + std::to_string(getpid()));
        fs::create_directories(folder);
        std::vector<uint8_t> raw;
        for (int r = 0; r < 256; r++)
            for (int c = 0; c < 256; c++) {
                const uint32_t texel = fixture_texel(r, c);
                raw.push_back(static_cast<uint8_t>(texel >> 16));
                raw.push_back(static_cast<uint8_t>(texel >> 8));
                raw.push_back(static_cast<uint8_t>(texel));
            }
        FILE* file = std::fopen((folder / "mtun1.raw").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(raw.data(), 1, raw.size(), file);
        std::fclose(file);

        machine::Machine::Config config;
        config.data_dir = folder;
        pc = std::make_unique<machine::Machine>(std::move(config));
        pc_bind(pc.get());
        ASSERT_EQ(surface_alloc(320, 240, &backSurface), 1);
        ASSERT_EQ(surface_alloc(320, 240, &TextLayer), 1);
        ASSERT_EQ(surface_alloc(320, 240, &screenSurface), 1);
        ramps_build();
        act_two_setup();
    }
    void TearDown() override {
        pc_bind(nullptr);
        pc.reset();
        fs::remove_all(folder);
    }
    static std::unique_ptr<machine::Machine> pc;
    fs::path folder;
};

std::unique_ptr<machine::Machine> ActEnvironment::pc;
::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new ActEnvironment);

bool all_pixels(const FRAMEBUFFER& surface, uint32_t rgb) {
    for (int i = 0; i < surface.XRES * surface.YRES; i++)
        if ((surface.data32[i] & 0x00FFFFFF) != rgb)
            return false;
    return true;
}

int largest_byte(const FRAMEBUFFER& surface) {
    int largest = 0;
    for (int i = 0; i < surface.XRES * surface.YRES; i++)
        for (int shift = 0; shift < 24; shift += 8) {
            const int byte = static_cast<int>(surface.data32[i] >> shift & 255);
            largest = byte > largest ? byte : largest;
        }
    return largest;
}

class ActTwoTimeline : public ::testing::Test {
  protected:
    void SetUp() override {
        SyncCommand.store(0);
        TickCounter.store(0);
        PagePosition = 0;
        for (int i = 0; i < 320 * 240; i++)
            backSurface.data32[i] = 0x00102030;
        act_two_start(&act);
    }
    void frames(int count) {
        for (int i = 0; i < count; i++)
            ASSERT_EQ(act_two_frame(&act), 1) << "frame " << i;
    }
    ActTwoState act{};
};

} // namespace

TEST_F(ActTwoTimeline, SetUpLoadsTheTexturesAndLevelsTheCamera) {
    act_two_setup();
    EXPECT_EQ(TunnelTexture1.XRES, 256);
    EXPECT_EQ(TunnelTexture1.YRES, 256);
    for (int r : {0, 17, 255})
        for (int c : {0, 200, 255})
            EXPECT_EQ(reinterpret_cast<uint32_t*>(TunnelTexture1.rows[r])[c], fixture_texel(r, c));
    // "mtun2.raw" is missing: the texture stays as allocated and cleared.
    EXPECT_EQ(TunnelTexture2.XRES, 256);
    EXPECT_TRUE(all_pixels(TunnelTexture2, 0));
    EXPECT_EQ(ActCamera.position.x, 0.0f);
    EXPECT_EQ(ActCamera.basis.m00, 1.0f);
    EXPECT_EQ(ActCamera.basis.m11, 1.0f);
    EXPECT_EQ(ActCamera.basis.m22, 1.0f);
    EXPECT_EQ(ActCamera.basis.m01, 0.0f);
}

// The opening act hands over a frame with top bytes set (its star is
// 0xFFFFFFFF); none of the second act's layers writes one, and the tunnel
// halves what is left: after eight frames every top byte is 0, in both modes.
TEST_F(ActTwoTimeline, TopBytesAreGoneAfterEightFrames) {
    act_two_setup();
    for (int mode : {0, 1}) {
        act_two_start(&act);
        act.tunnel_mode = mode;
        for (int i = 0; i < 320 * 240; i++)
            backSurface.data32[i] |= 0xFF000000;
        frames(8);
        for (int n = 0; n < 200; n++) {
            for (int i = 0; i < 320 * 240; i++)
                ASSERT_EQ(backSurface.data32[i] >> 24, 0u) << "mode " << mode << ", frame " << n;
            frames(1);
        }
    }
}

TEST_F(ActTwoTimeline, StartsAtItsStartValues) {
    act.tunnel_mode = 1;
    act.ending = true;
    act_two_start(&act);
    EXPECT_EQ(act.tunnel_mode, 0);
    EXPECT_EQ(act.flash_level, 128);
    EXPECT_EQ(act.flash_step, -1);
    EXPECT_FALSE(act.ending);
    EXPECT_EQ(act.travel, 0);
    EXPECT_EQ(act.camera_angle, 0.0);
}

TEST_F(ActTwoTimeline, FirstFrameLaysTheWhiteRampAt127) {
    frames(1);
    EXPECT_EQ(act.flash_level, 127);
    EXPECT_TRUE(all_pixels(backSurface, 0x00FFFFFF));
    frames(1);
    EXPECT_EQ(act.flash_level, 126);
}

TEST_F(ActTwoTimeline, ModeZeroAimsFromTheCircleAlongTheTravel) {
    frames(1); // angle 0, travel 0
    EXPECT_EQ(ActCamera.position.x, 30.0f);
    EXPECT_EQ(ActCamera.position.y, 0.0f);
    EXPECT_EQ(ActCamera.position.z, 0.0f);
    EXPECT_NEAR(ActCamera.forward.x, -20.0 / std::sqrt(1025.0), 1e-6);
    EXPECT_NEAR(ActCamera.forward.z, 25.0 / std::sqrt(1025.0), 1e-6);
    EXPECT_EQ(ActTunnel.texture, &TunnelTexture1);
    EXPECT_EQ(ActTunnel.radius, 40.0f);
    EXPECT_EQ(act.travel, 3);
    frames(1); // angle 0.03, travel 3
    EXPECT_EQ(ActCamera.position.x, static_cast<float>(30.0 * std::cos(0.03)));
    EXPECT_EQ(ActCamera.position.z, static_cast<float>(30.0 * std::sin(0.03) + 3.0));
    EXPECT_DOUBLE_EQ(act.camera_angle, 0.06);
}

TEST_F(ActTwoTimeline, ModeOneFollowsTheTickCounter) {
    act.tunnel_mode = 1;
    frames(1); // TickCounter 0
    EXPECT_EQ(ActCamera.position.x, 30.0f);
    EXPECT_EQ(ActCamera.position.y, 0.0f);
    EXPECT_EQ(ActCamera.position.z, 0.0f);
    EXPECT_NEAR(ActCamera.forward.x, -20.0 / std::sqrt(1025.0), 1e-6);
    EXPECT_EQ(ActTunnel.texture, &TunnelTexture2);
    EXPECT_EQ(ActTunnel.radius, 64.0f);
    TickCounter.store(360);
    frames(1);
    EXPECT_EQ(ActCamera.position.y, static_cast<float>(-30.0 * std::sin(2.0)));
    EXPECT_DOUBLE_EQ(act.camera_angle, 2.03);
    // Back in mode 0 the path goes on from the last sphere angle, travel from 0.
    SyncCommand.store(0xF0);
    frames(1);
    EXPECT_EQ(act.tunnel_mode, 0);
    EXPECT_EQ(ActCamera.position.x, static_cast<float>(30.0 * std::cos(2.03)));
    EXPECT_EQ(ActCamera.position.z, static_cast<float>(30.0 * std::sin(2.03)));
}

TEST_F(ActTwoTimeline, SyncCommandsOfTheAct) {
    struct Case {
        uint32_t seen;
        int mode, travel, level, step;
        uint32_t pending;
    };
    // After five frames: mode 0, travel 15, level 123, step -1.
    const Case cases[] = {
        {0xF3, 1, 3, 126, -1, 0},     {0xF0, 1, 3, 126, -1, 0},     {0x70, 0, 18, 127, 0, 0},
        {0x75, 0, 18, 122, -5, 0},    {0x7F, 0, 18, 112, -15, 0},   {0x10, 0, 18, 122, -1, 0x10},
        {0x6F, 0, 18, 122, -1, 0x6F}, {0x80, 0, 18, 122, -1, 0x80}, {0xE7, 0, 18, 122, -1, 0xE7},
        {0x07, 0, 18, 122, -1, 0x07}, {0x00, 0, 18, 122, -1, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        frames(5);
        SyncCommand.store(c.seen);
        frames(1);
        EXPECT_EQ(act.tunnel_mode, c.mode) << std::hex << c.seen;
        EXPECT_EQ(act.travel, c.travel) << std::hex << c.seen;
        EXPECT_EQ(act.flash_level, c.level) << std::hex << c.seen;
        EXPECT_EQ(act.flash_step, c.step) << std::hex << c.seen;
        EXPECT_EQ(SyncCommand.load(), c.pending) << std::hex << c.seen;
    }
}

TEST_F(ActTwoTimeline, SwitchRestartsTheFlashAtTheCurrentStep) {
    SyncCommand.store(0x75);
    frames(2);
    EXPECT_EQ(act.flash_level, 117);
    SyncCommand.store(0xF3);
    frames(1);
    EXPECT_EQ(act.tunnel_mode, 1);
    EXPECT_EQ(act.flash_level, 122);
    EXPECT_EQ(act.flash_step, -5);
}

TEST_F(ActTwoTimeline, CommandSevenWithZeroHoldsWhite) {
    frames(20);
    SyncCommand.store(0x70);
    frames(40);
    EXPECT_EQ(act.flash_level, 127);
    EXPECT_TRUE(all_pixels(backSurface, 0x00FFFFFF));
    SyncCommand.store(0x73);
    frames(2);
    EXPECT_EQ(act.flash_level, 121);
}

TEST_F(ActTwoTimeline, FlashKeepsFallingWhileNothingRaisesIt) {
    frames(300);
    EXPECT_EQ(act.flash_level, 128 - 300);
    EXPECT_FALSE(all_pixels(backSurface, 0x00FFFFFF));
}

TEST_F(ActTwoTimeline, CountersNeverOverflow) {
    // Far below any use the flash level stops falling; the travel wraps.
    act.flash_level = FLASH_LEVEL_FLOOR;
    act.flash_step = -15;
    act.travel = INT32_MAX - 1;
    frames(2);
    EXPECT_EQ(act.flash_level, FLASH_LEVEL_FLOOR - 15);
    EXPECT_EQ(act.travel, INT32_MIN + 4);
    act.flash_level = INT32_MIN + 3;
    frames(1);
    EXPECT_EQ(act.flash_level, INT32_MIN + 3);
}

TEST_F(ActTwoTimeline, AByteArrivingMidFrameStaysPending) {
    // 0xF3 was read at the start of the frame; 0x72 arrived before the clear.
    SyncCommand.store(0x72);
    act_two_sync(&act, 0xF3);
    EXPECT_EQ(act.tunnel_mode, 1);
    EXPECT_EQ(SyncCommand.load(), 0x72u);
    frames(1); // handled on the next frame
    EXPECT_EQ(act.flash_step, -2);
    EXPECT_EQ(SyncCommand.load(), 0u);
}

TEST_F(ActTwoTimeline, EscFadesOutInThirtyOneFramesWithTheMusic) {
    frames(10);
    act_two_key(&act, 27, 0);
    EXPECT_TRUE(act.ending);
    std::vector<int> levels, volumes;
    int presented = 0;
    while (act_two_frame(&act) == 1) {
        presented++;
        levels.push_back(act.flash_level);
        volumes.push_back(act.music_volume);
        if (presented == 31) {
            // The BlackRamp at level 3 over a white frame: nothing above 255 x 3 / 128.
            EXPECT_LE(largest_byte(backSurface), 5);
        }
        ASSERT_LT(presented, 100);
    }
    ASSERT_EQ(presented, 31);
    for (int i = 0; i < 31; i++) {
        EXPECT_EQ(levels[i], 123 - 4 * i);
        EXPECT_EQ(volumes[i], 61 - 2 * i);
    }
    EXPECT_EQ(act.music_volume, 1);
    EXPECT_EQ(act.flash_level, -1);
}

TEST_F(ActTwoTimeline, CommandDuringTheFadeLengthensIt) {
    act_two_key(&act, 27, 0);
    frames(10);
    SyncCommand.store(0x72); // back to 127, then 2 a frame: 125 .. 1
    int presented = 0;
    int lastVolume = -1;
    while (act_two_frame(&act) == 1) {
        presented++;
        if (presented == 1) {
            EXPECT_EQ(act.music_volume, 62);
        }
        lastVolume = act.music_volume;
        ASSERT_LT(presented, 200);
    }
    EXPECT_EQ(presented, 63);
    EXPECT_EQ(lastVolume, 0);
}

TEST_F(ActTwoTimeline, EscWhileEndingStartsTheFadeAgain) {
    act_two_key(&act, 27, 0);
    frames(20);
    EXPECT_EQ(act.flash_level, 127 - 80);
    act_two_key(&act, 27, 0);
    EXPECT_EQ(act.flash_level, 127);
    frames(31);
    EXPECT_EQ(act_two_frame(&act), 0);
}

TEST_F(ActTwoTimeline, ArrowsMoveThePageWithinItsBounds) {
    struct Case {
        int from, key, scan, to;
    };
    const Case cases[] = {
        {0, 0, 0x48, 0},     {0, 0, 0x50, 1},     {5, 0, 0x48, 4}, {445, 0, 0x50, 446},
        {446, 0, 0x50, 446}, {446, 0, 0x48, 445}, {5, 'H', 0, 5},  {5, 'P', 0, 5},
        {5, 0, 0x4B, 5},     {5, 'a', 0, 5},      {5, 0, 27, 5},   {5, 13, 0, 5},
    };
    for (const Case& c : cases) {
        PagePosition = c.from;
        act_two_key(&act, c.key, c.scan);
        EXPECT_EQ(PagePosition, c.to) << c.from << " " << c.key << " " << c.scan;
        EXPECT_FALSE(act.ending);
        EXPECT_EQ(act.flash_level, 128);
    }
}

TEST_F(ActTwoTimeline, EscSetsTheFadeOut) {
    act_two_key(&act, 27, 0);
    EXPECT_TRUE(act.ending);
    EXPECT_EQ(act.flash_level, 127);
    EXPECT_EQ(act.flash_step, -4);
    EXPECT_EQ(PagePosition, 0);
}

TEST_F(ActTwoTimeline, PageLayerIsRedrawnFromClear) {
    for (int i = 0; i < 320 * 240; i++)
        TextLayer.data32[i] = 0x00123456;
    act_two_page_layer();
    // Outside the page (25 x 10 cells of 8 x 17 from (20, 12)) the layer is clear.
    EXPECT_EQ(TextLayer.data32[230 * 320 + 310], 0u);
    EXPECT_EQ(TextLayer.data32[5 * 320 + 300], 0u);
    EXPECT_EQ(TextLayer.data32[200 * 320 + 5], 0u);
}

// The loop itself: keys through the machine's keyboard, one frame boundary
// per poll that finds no key.
TEST_F(ActTwoTimeline, RunEndsThirtyOneFramesAfterAWaitingEsc) {
    machine::Machine& pc = *ActEnvironment::pc;
    std::vector<uint32_t> screenAtBoundary;
    const uint64_t first = pc.boundaries();
    pc.set_boundary_handler([&](machine::Boundary) {
        uint32_t hash = 2166136261u;
        for (int i = 0; i < 320 * 240; i++)
            hash = (hash ^ screenSurface.data32[i]) * 16777619u;
        screenAtBoundary.push_back(hash);
        const uint64_t n = pc.boundaries() - first;
        if (n == 3) {
            pc.push_key(machine::Key{0x50, true});          // down, between frames
            TextLayer.data32[230 * 320 + 310] = 0x00ABCDEF; // gone once the key redraws the layer
        }
        if (n == 5)
            pc.push_key(machine::Key{0x50, true});
    });
    PagePosition = 0;
    pc.push_key(machine::Key{0x48, true}); // up at 0: nothing
    pc.push_key(machine::Key{27, false});  // still waiting when the act starts
    act_two_run();
    pc.set_boundary_handler(nullptr);
    // 31 frames presented and the 32nd composed, one poll each, plus the two
    // polls at which a down arrow arrived: those lead to no frame.
    EXPECT_EQ(pc.boundaries() - first, 34u);
    EXPECT_EQ(PagePosition, 2);
    EXPECT_EQ(TextLayer.data32[230 * 320 + 310], 0u);
    EXPECT_EQ(ActTwo.music_volume, 1);
    EXPECT_EQ(ActTwo.flash_level, -1);
    ASSERT_EQ(screenAtBoundary.size(), 34u);
    uint32_t hash = 2166136261u;
    for (int i = 0; i < 320 * 240; i++)
        hash = (hash ^ screenSurface.data32[i]) * 16777619u;
    EXPECT_EQ(hash, screenAtBoundary.back());
    EXPECT_NE(screenAtBoundary[32], screenAtBoundary[33]);
}

// The opening act ends on a key without reading it, so an Esc pressed there
// is the second act's first key: the show ends through the fade-out.
TEST_F(ActTwoTimeline, EscDuringTheOpeningActEndsThroughTheFade) {
    field_build(320, 240); // the opening act warps through its field
    machine::Machine& pc = *ActEnvironment::pc;
    const uint64_t first = pc.boundaries();
    pc.set_boundary_handler([&](machine::Boundary) {
        if (pc.boundaries() - first == 10)
            pc.push_key(machine::Key{27, false});
    });
    act_one_run();
    const uint64_t openingEnd = pc.boundaries() - first;
    act_two_run();
    pc.set_boundary_handler(nullptr);
    EXPECT_EQ(openingEnd, 10u);
    EXPECT_EQ(pc.boundaries() - first, 10u + 32u);
    EXPECT_TRUE(ActTwo.ending);
    EXPECT_EQ(ActTwo.music_volume, 1);
    EXPECT_EQ(ActTwo.flash_level, -1);
}
