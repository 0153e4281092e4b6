// Tests of the frame boundary driver over a real machine and kit, without a
// show: the test plays the show's part by polling and reading keys.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "host/capture.h"
#include "host/driver.h"
#include "host/error.h"
#include "kit/kit.h"

#include "../kit/kit_fixture.h"

namespace {

class Driver : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("afterglow-driver-" + std::to_string(getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        options_.headless = true;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Builds the machine, kit and driver for the options set so far.
    void start(const std::string& keys = "") {
        if (!keys.empty()) {
            options_.keys = host::KeyScript::parse(keys);
        }
        machine::ProfileResult profile = machine::load_card_profile("default", AFTERGLOW_CARDS_DIR);
        ASSERT_TRUE(profile.card) << profile.error;
        machine::Machine::Config config;
        config.card = *profile.card;
        config.data_dir = dir_;
        machine_ = std::make_unique<machine::Machine>(std::move(config));
        kit::Options kit_options;
        kit_options.headless = true;
        kit_options.refresh_millihz = options_.rate_millihz;
        kit_ = std::make_unique<kit::MusicKit>(*machine_, kit_options);
        driver_ = std::make_unique<host::BoundaryDriver>(options_, *machine_, *kit_, errors_);
        ASSERT_NO_THROW(driver_->prepare());
        machine_->set_boundary_handler(
            [this](machine::Boundary kind) { driver_->on_boundary(kind); });
    }

    // Polls until a key is waiting; the frame boundary it came at, or 0 when
    // none came within `limit` polls.
    uint64_t poll_until_key(uint64_t limit) {
        for (uint64_t i = 0; i < limit; i++)
            if (machine_->key_waiting())
                return machine_->boundaries();
        return 0;
    }

    // The status a call ends the run with, or -1 when it returns.
    template <class F> int end_status(F&& call) {
        try {
            call();
        } catch (const machine::ProgramEnd& end) {
            return end.status;
        }
        return -1;
    }

    std::filesystem::path dir_;
    host::Options options_;
    std::ostringstream errors_;
    std::unique_ptr<machine::Machine> machine_;
    std::unique_ptr<kit::MusicKit> kit_;
    std::unique_ptr<host::BoundaryDriver> driver_;
};

TEST_F(Driver, TypedAheadKeysAreWaitingBeforeTheFirstBoundary) {
    start("x,up");
    EXPECT_TRUE(machine_->key_waiting());
    EXPECT_EQ(machine_->boundaries(), 0u);
    EXPECT_EQ(machine_->key_read(), 'x');
    EXPECT_EQ(machine_->key_read(), 0); // extended: 0 then the scan code
    EXPECT_EQ(machine_->key_read(), 0x48);
    EXPECT_EQ(machine_->boundaries(), 0u);
}

TEST_F(Driver, FrameKeysArriveAtTheirBoundary) {
    start("5:a,9:f12");
    EXPECT_EQ(poll_until_key(100), 5u);
    EXPECT_EQ(machine_->key_read(), 'a');
    EXPECT_EQ(poll_until_key(100), 9u);
    EXPECT_EQ(machine_->key_read(), 0);
    EXPECT_EQ(machine_->key_read(), 0x86);
}

TEST_F(Driver, KeyReadWaitsOneBoundaryPerRefreshForALaterKey) {
    start("7:enter");
    EXPECT_EQ(end_status([&] { EXPECT_EQ(machine_->key_read(), 13); }), -1);
    EXPECT_EQ(machine_->boundaries(), 7u);
}

TEST_F(Driver, KeyReadThatNoKeyAnswersEndsWithFour) {
    start("2:a");
    EXPECT_EQ(machine_->key_read(), 'a');
    EXPECT_EQ(end_status([&] { machine_->key_read(); }), host::kExitKeyNeverComes);
    EXPECT_EQ(machine_->boundaries(), 3u);
}

TEST_F(Driver, PollsWithoutKeysNeverEndWithFour) {
    start();
    EXPECT_EQ(end_status([&] { poll_until_key(500); }), -1);
}

TEST_F(Driver, MaxFramesEndsAtThatBoundaryWithThree) {
    options_.max_frames = 25;
    start();
    EXPECT_EQ(end_status([&] { poll_until_key(1000); }), host::kExitMaxFrames);
    EXPECT_EQ(machine_->boundaries(), 25u);
}

TEST_F(Driver, MaxFramesComesBeforeAKeyWait) {
    options_.max_frames = 1;
    start();
    EXPECT_EQ(end_status([&] { machine_->key_read(); }), host::kExitMaxFrames);
}

TEST_F(Driver, TraceHasOneRowPerBoundaryInVirtualTime) {
    options_.trace_path = (dir_ / "t.tsv").string();
    options_.max_frames = 80;
    start();
    EXPECT_EQ(end_status([&] { poll_until_key(1000); }), host::kExitMaxFrames);
    machine::Image image;
    machine_->scan_out(image);
    const uint64_t hash = machine::image_hash(image);
    ASSERT_NO_THROW(driver_->finish());

    std::ifstream in(options_.trace_path);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line + "\n", host::kTraceHeader);
    uint64_t frame = 0;
    while (std::getline(in, line)) {
        frame++;
        host::TraceRow row;
        row.frame = frame;
        row.ms = host::virtual_ms(frame, 70000);
        row.mode = "text";
        row.hash = hash;
        EXPECT_EQ(line + "\n", host::format_trace_row(row));
    }
    EXPECT_EQ(frame, 80u);
}

// The window's display: a snapshot at each boundary where the window wants
// one, showing what the display showed then, whatever is drawn after it.
TEST_F(Driver, TheWindowGetsASnapshotOfTheDisplayWhenItWantsOne) {
    start();
    machine::Registers r;
    r.eax = 0x0013;
    machine_->interrupt(0x10, r);
    uint8_t* screen = machine_->linear_pointer(0xA0000, 320 * 200);
    ASSERT_NE(screen, nullptr);
    bool wanted = true;
    struct Taken {
        uint64_t frame;
        machine::DisplaySnapshot display;
        machine::Image then;
    };
    std::vector<Taken> taken;
    driver_->wants_display = [&] { return wanted; };
    driver_->on_display = [&](machine::DisplaySnapshot& display) {
        Taken t{machine_->boundaries(), {}, {}};
        std::swap(t.display, display); // as the mailbox does
        machine_->scan_out(t.then);
        taken.push_back(std::move(t));
        wanted = false; // until the window has taken it
    };
    for (int frame = 1; frame <= 6; frame++) {
        screen[frame * 321] = uint8_t(frame); // a pixel more, in a colour of its own
        machine_->port_write(0x3C8, uint8_t(frame));
        for (uint8_t v : {uint8_t(63), uint8_t(frame * 10), uint8_t(0)})
            machine_->port_write(0x3C9, v);
        wanted |= frame == 4;
        EXPECT_EQ(end_status([&] { machine_->key_waiting(); }), -1);
    }
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].frame, 1u);
    EXPECT_EQ(taken[1].frame, 4u);
    for (const Taken& t : taken) {
        machine::Image image;
        machine::scan_out(t.display, image);
        EXPECT_EQ(image.rgb, t.then.rgb) << "frame " << t.frame;
    }
    machine::Image now;
    machine_->scan_out(now);
    EXPECT_NE(taken[1].then.rgb, now.rgb) << "the display moved on after frame 4";
}

TEST_F(Driver, CaptureWritesExactlyTheChosenFrames) {
    options_.capture_dir = (dir_ / "shots").string();
    options_.capture_frames = *host::parse_frame_list("2,4-5");
    options_.max_frames = 8;
    start();
    EXPECT_EQ(end_status([&] { poll_until_key(100); }), host::kExitMaxFrames);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(options_.capture_dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{host::capture_file_name(2), host::capture_file_name(4),
                                        host::capture_file_name(5)}));
}

TEST_F(Driver, EndRequestedFromAnotherThreadComesAtTheNextBoundary) {
    start();
    driver_->request_end(0);
    EXPECT_EQ(end_status([&] { poll_until_key(10); }), 0);
    EXPECT_EQ(machine_->boundaries(), 1u);
}

// A --video run given no keys presses Esc once the music has played through
// once: the kit tells the length of the module the show loaded, whatever
// its name.
TEST_F(Driver, EscComesOnceTheLoadedMusicHasPlayedThrough) {
    // 4 patterns of 16 rows, 6 ticks of 20 ms (125 BPM): 7.68 s, 537.6 refreshes at 70 Hz
    const std::vector<uint8_t> bytes = datagen::xm::write_xm(kit_test::base_module(4));
    std::ofstream(dir_ / "any.xm", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    start();
    driver_->press_esc_after_music();
    kit::bind(kit_.get());
    ASSERT_TRUE(kit_reset_config());
    ASSERT_TRUE(kit_detect_device());
    ASSERT_TRUE(kit_init());
    ASSERT_NE(kit_load_module("any.xm"), nullptr);
    EXPECT_EQ(poll_until_key(2000), 538u);
    EXPECT_EQ(machine_->key_read(), 27);
    kit::bind(nullptr);
}

void no_tick() {}

// A seek counts music time at the run's rate: at 60 Hz, with the timer
// installed at boundary 10 and the module playing from there, 2 s of music
// are heard 120 boundaries on; Alt+Right then goes to where 12 s are
// (boundary 730), Alt+Left to the music's start, Alt+Home to the show's; the
// page's seek bar to a music time likewise, its 0 to the show's start.
TEST_F(Driver, SeeksCountMusicTimeAtTheRunsRate) {
    const std::vector<uint8_t> bytes = datagen::xm::write_xm(kit_test::base_module(4));
    std::ofstream(dir_ / "any.xm", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    options_.rate_millihz = 60000;
    start();
    kit::bind(kit_.get());
    ASSERT_TRUE(kit_reset_config());
    ASSERT_TRUE(kit_detect_device());
    ASSERT_TRUE(kit_init());
    KitModule* module = kit_load_module("any.xm");
    ASSERT_NE(module, nullptr);
    EXPECT_FALSE(kit_->music_heard_ms()) << "no music before it plays";
    poll_until_key(10);
    ASSERT_TRUE(kit_install_timers(60000, false, no_tick, nullptr, nullptr));
    ASSERT_NE(kit_play_module(module, true), 0u);
    poll_until_key(120);
    EXPECT_EQ(kit_->timer_boundary(), 10u);
    ASSERT_TRUE(kit_->music_heard_ms());
    EXPECT_DOUBLE_EQ(*kit_->music_heard_ms(), 2000.0);
    EXPECT_EQ(driver_->seek_frame({host::HostKey::Seek, 10}), 730u);
    EXPECT_EQ(driver_->seek_frame({host::HostKey::Seek, 60}), 10u + 62 * 60);
    EXPECT_EQ(driver_->seek_frame({host::HostKey::Seek, -10}), 10u);
    EXPECT_EQ(driver_->seek_frame({host::HostKey::SeekStart}), 0u);
    EXPECT_DOUBLE_EQ(driver_->music_ms(), 2000.0);
    EXPECT_EQ(driver_->seek_frame_to_ms(12000), 730u);
    EXPECT_EQ(driver_->seek_frame_to_ms(12001), 731u) << "the boundary where it has played";
    EXPECT_EQ(driver_->seek_frame_to_ms(0), 0u);
    kit::bind(nullptr);
}

// Waiting for a key before any music is loaded (the kit's sound setup), the
// run takes the music to last a minute.
TEST_F(Driver, EscAfterAMinuteWhenTheShowWaitsForAKeyBeforeItsMusic) {
    start();
    driver_->press_esc_after_music();
    EXPECT_EQ(machine_->key_read(), 27);
    EXPECT_EQ(machine_->boundaries(), 4201u);
}

// A seek's replay hands again the keys handed up to the boundary sought, in
// the order of their boundaries; none when none was.
TEST(ReplayKeys, AreTheKeysHandedUpToTheBoundarySought) {
    const std::vector<host::ScriptedKey> handed = {
        {300, {'b', false}}, {100, {'a', false}}, {301, {0x50, true}}};
    struct Case {
        uint64_t target;
        std::string script;
    };
    for (const Case& c : {Case{0, ""}, Case{99, ""}, Case{100, "100:a"}, Case{300, "100:a,300:b"},
                          Case{5000, "100:a,300:b,301:down"}})
        EXPECT_EQ(host::format_key_script(host::replay_keys(handed, c.target).keys()), c.script)
            << c.target;
    EXPECT_TRUE(host::replay_keys({}, 700).keys().empty());
}

TEST_F(Driver, UnwritableTraceFailsBeforeTheRun) {
    options_.trace_path = (dir_ / "no" / "t.tsv").string();
    machine::ProfileResult profile = machine::load_card_profile("default", AFTERGLOW_CARDS_DIR);
    ASSERT_TRUE(profile.card);
    machine::Machine::Config config;
    config.card = *profile.card;
    machine::Machine m(std::move(config));
    kit::Options kit_options;
    kit_options.headless = true;
    kit::MusicKit k(m, kit_options);
    host::BoundaryDriver d(options_, m, k, errors_);
    try {
        d.prepare();
        ADD_FAILURE() << "no error";
    } catch (const host::Error& e) {
        const std::string line = e.what();
        EXPECT_NE(line.find("t.tsv"), std::string::npos) << line;
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    }
}

} // namespace
