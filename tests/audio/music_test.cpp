// music_test.cpp: the show's music layer over a headless kit on a real
// machine: start-up failures with their messages and statuses, the tick and
// sync words, compare-and-clear, volume and the orderly stop.
#include <gtest/gtest.h>

#include "../kit/kit_fixture.h"
#include <fstream>

#include "audio/music.h"
#include "platform/fatal_end.h"
#include "platform/pc_host.h"

namespace {

using namespace kit_test;

// Runs `body`, which must end the program; gives the exit status.
template <typename F> int exit_status(F body) {
    // The program's end reaches this test as a thrown machine::ProgramEnd, so body() unwinds back
    // here and the test process lives on. Other exceptions pass through and fail the test.
    try {
        body();
    } catch (const machine::ProgramEnd& end) {
        return end.status;
    }
    // Reached when body() returned normally. The -1 also fails the caller's comparison with the
    // expected status.
    ADD_FAILURE() << "the program did not end";
    return -1;
}

struct Show {
    Rig rig;
    // A new run of the show, as app/show.cpp begins one: its first fatal end
    // is the first.
    explicit Show(kit::Options options = headless_options()) : rig(std::move(options)) {
        pc_bind(rig.machine.get());
        fatal_end_reset();
    }
    ~Show() {
        music_close_if_open();
        pc_bind(nullptr);
    }
    uint64_t boundary = 0;
    void frames(uint64_t n) {
        for (uint64_t i = 0; i < n; ++i)
            rig.kit->advance_virtual(++boundary);
    }
    std::string console() const { return rig.machine->console_text(); }
};

TEST(MusicLayer, MissingModuleIsAKitError) {
    Show show;
    EXPECT_EQ(exit_status([] { music_startup("dnb7.xm"); }), 1);
    EXPECT_EQ(show.console(), "MIDAS error: Module file not found: dnb7.xm\n");
    EXPECT_STREQ(moduleName, "dnb7.xm");
    EXPECT_FALSE(kit_close()); // music_fail closed it already
}

// The three damages are no bytes at all, a module cut after 300 bytes, and 100 bytes that were
// never a module. The wording may differ between them, so only its shape is checked.
TEST(MusicLayer, DamagedModulesAreKitErrors) {
    const std::vector<uint8_t> good = xm::write_xm(base_module(2));
    const std::vector<std::vector<uint8_t>> damaged = {
        {},
        std::vector<uint8_t>(good.begin(), good.begin() + 300),
        std::vector<uint8_t>(100, 'x'),
    };
    for (const auto& bytes : damaged) {
        Show show;
        show.rig.dir.write("dnb7.xm", bytes);
        EXPECT_EQ(exit_status([] { music_startup("dnb7.xm"); }), 1);
        const std::string text = show.console();
        // rfind with position 0 can match only at the start, which makes this a prefix test. With
        // the two checks below, the output must be one complete line.
        EXPECT_EQ(text.rfind("MIDAS error: ", 0), 0u) << text;
        EXPECT_EQ(text.back(), '\n');
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
    }
}

// The kit's failures end the show through its one fatal end: one met while
// a fatal end is under way (here, in its cleanup) only ends it.
TEST(MusicLayer, AKitFailureInsideAFatalEndOnlyEnds) {
    Show show;
    fatal_end_cleanup([] { music_fail(); });
    EXPECT_EQ(exit_status([] { fatal_end("Not enough memory\n", 2); }), 1);
    fatal_end_cleanup(nullptr);
    EXPECT_EQ(show.console(), "Not enough memory\n");
}

TEST(MusicLayer, EscInTheSetupScreenEndsSilentlyWithStatusOne) {
    kit::Options o = headless_options();
    o.sound = kit::SoundChoice::Setup;
    Show show(o);
    show.rig.write_module(base_module(1));
    // The key has to be queued before music_startup, which does not return to the test while it
    // waits in the setup screen.
    show.rig.machine->push_key({27, false});
    EXPECT_EQ(exit_status([] { music_startup("dnb7.xm"); }), 1);
    EXPECT_EQ(show.console(), "");
}

TEST(MusicLayer, EnterInTheSetupScreenGoesOn) {
    kit::Options o = headless_options();
    o.sound = kit::SoundChoice::Setup;
    Show show(o);
    show.rig.write_module(base_module(1));
    show.rig.machine->push_key({13, false});
    music_startup("dnb7.xm");
    EXPECT_NE(musicModule, nullptr);
    EXPECT_EQ(show.console(), "");
}

TEST(MusicLayer, LongNamesAreCutToThirtyOneCharacters) {
    Show show;
    const std::string name(40, 'a');
    // No file of this name exists, so the start-up fails, but the cut name is already stored by
    // then.
    EXPECT_EQ(exit_status([&] { music_startup(name.c_str()); }), 1);
    EXPECT_EQ(std::string(moduleName), std::string(31, 'a'));
}

// At 6 ticks a row and 125 BPM a tick lasts 20 ms. Row 2 therefore starts 240 ms in, about frame
// 17 at 70 Hz, and row 9 starts at 1080 ms, about frame 76.
TEST(MusicLayer, TicksAndSyncsFromStartToStop) {
    xm::Module m = base_module(1, 16, 2, 6, 125);
    put_sync(m, 0, 2, 0, 0x21);
    put_sync(m, 0, 2, 1, 0x32); // same row: this one is seen
    put_sync(m, 0, 9, 1, 0x45);
    Show show;
    show.rig.write_module(m);
    music_startup("dnb7.xm");
    ASSERT_NE(musicModule, nullptr);
    // The counter is a global that other tests move too, so only differences from this reading are
    // compared.
    const int32_t ticks_before = TickCounter.load();
    show.frames(5);
    EXPECT_EQ(TickCounter.load(), ticks_before); // not started yet
    SyncCommand.store(0);
    music_start();
    EXPECT_GE(playHandle, 1u);
    EXPECT_LE(playHandle, 16u);
    // The song starts between two boundaries, so its time is counted from this one, and expected
    // boundaries are shifted by it.
    const uint64_t first = show.boundary;
    const uint64_t row2 = boundary_of_frame(row_start_frame(2 * 6, 125), 70000) + first;
    // Stops one boundary short of row 2, so that the sync is shown to be absent there and present
    // exactly one frame later.
    while (show.boundary + 1 < row2)
        show.frames(1);
    EXPECT_EQ(SyncCommand.load(), 0u);
    show.frames(1);
    EXPECT_EQ(SyncCommand.load(), 0x32u);
    // At a measurable 70 Hz refresh the counter moves once per frame.
    EXPECT_EQ(TickCounter.load() - ticks_before, static_cast<int32_t>(show.boundary - first));
    // handled: cleared; a newer byte stays
    sync_compare_clear(0x32);
    EXPECT_EQ(SyncCommand.load(), 0u);
    const uint64_t row9 = boundary_of_frame(row_start_frame(9 * 6, 125), 70000) + first;
    while (show.boundary < row9)
        show.frames(1);
    EXPECT_EQ(SyncCommand.load(), 0x45u);
    EXPECT_EQ(music_set_volume(0), 1);
    EXPECT_EQ(music_set_volume(64), 1);
    // 64 is the top of the volume range. The next value is refused with 0.
    EXPECT_EQ(music_set_volume(65), 0);
    music_stop();
    const int32_t at_stop = TickCounter.load();
    show.frames(20);
    EXPECT_EQ(TickCounter.load(), at_stop);
    EXPECT_EQ(show.console(), "");
    EXPECT_FALSE(kit_close()); // closed by music_stop
}

// At 70 Hz a display frame holds 44100 / 70 = 630 audio frames of 4 bytes. The run is 50 frames
// audible, 100 muted and 50 audible again.
TEST(MusicLayer, VolumeZeroSilencesTheWavAndSixtyFourRestoresIt) {
    TempDir out;
    const std::filesystem::path wav = out.path() / "music.wav";
    xm::Module m = base_module(1, 16, 2, 6, 125);
    // Row 8 starts after 48 ticks of 20 ms, or 960 ms. That is about frame 68, inside the muted
    // stretch, so seeing its sync proves that muting does not pause the song.
    put_sync(m, 0, 8, 1, 0x58);
    {
        kit::Options o = headless_options();
        o.wav_path = wav.string();
        Show show(o);
        show.rig.write_module(m);
        music_startup("dnb7.xm");
        music_start();
        show.frames(50);
        EXPECT_EQ(music_set_volume(0), 1);
        SyncCommand.store(0);
        show.frames(100); // row 8 comes at about frame 68: the song goes on
        EXPECT_EQ(SyncCommand.load(), 0x58u);
        EXPECT_EQ(music_set_volume(64), 1);
        show.frames(50);
        music_stop();
        ASSERT_NO_THROW(show.rig.kit->finish_wav());
    }
    std::ifstream f(wav, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)),
                               std::istreambuf_iterator<char>());
    // 44 header bytes and 200 frames of 2520 bytes make 504044. This is an ASSERT because the
    // checks below index right up to that end.
    ASSERT_EQ(bytes.size(), 44u + 200u * 630 * 4);
    // Tests frames from_frame up to but not including to_frame, for exact zeros. Frame 50, for
    // example, starts at byte 44 + 50 * 2520 = 126044.
    const auto segment_silent = [&](std::size_t from_frame, std::size_t to_frame) {
        for (std::size_t i = 44 + from_frame * 630 * 4; i < 44 + to_frame * 630 * 4; ++i)
            if (bytes[i] != 0)
                return false;
        return true;
    };
    EXPECT_FALSE(segment_silent(0, 50));
    EXPECT_TRUE(segment_silent(50, 150));
    EXPECT_FALSE(segment_silent(150, 200));
}

TEST(MusicLayer, CompareAndClearLeavesANewerBytePending) {
    SyncCommand.store(0x51);
    const uint32_t seen = SyncCommand.load();
    // Calling the sync callback by hand fixes the interleaving, which could not be timed reliably
    // with a playing song.
    on_music_sync(0x62, 0, 0); // arrives between the read and the clear
    sync_compare_clear(seen);
    EXPECT_EQ(SyncCommand.load(), 0x62u);
    sync_compare_clear(0x62);
    EXPECT_EQ(SyncCommand.load(), 0u);
    on_music_sync(0x1FF, 3, 4); // only the byte is kept
    EXPECT_EQ(SyncCommand.load(), 0xFFu);
    SyncCommand.store(0);
}

TEST(MusicLayer, FallbackRateWhenTheRefreshIsUnknown) {
    Show show(headless_options(30000)); // outside what can be measured
    show.rig.write_module(base_module(1));
    music_startup("dnb7.xm");
    const int32_t before = TickCounter.load();
    music_start();
    show.frames(90); // three seconds at 30 Hz
    // The tick falls back to 70 a second, whatever the display does: 90 frames at 30 Hz are 3
    // seconds, hence 3 * 70 = 210.
    EXPECT_EQ(TickCounter.load() - before, 210);
    music_stop();
}

TEST(MusicLayer, StopFailureIsAKitError) {
    Show show;
    show.rig.write_module(base_module(1));
    music_startup("dnb7.xm");
    music_start();
    // playHandle keeps its value after the direct kit call, so music_stop goes on to use a handle
    // the kit no longer knows.
    const unsigned handle = playHandle;
    ASSERT_TRUE(kit_stop_module(handle)); // the kit loses the module behind the show's back
    EXPECT_EQ(exit_status([] { music_stop(); }), 1);
    EXPECT_EQ(show.console(), std::string("MIDAS error: ") + "Invalid play handle\n");
}

// The kit's refusals while the music starts, each forced by a kit call made
// behind the show's back: the kit's message, status 1, the kit closed.
TEST(MusicLayer, StartFailuresAreKitErrors) {
    // The lambdas capture nothing and so convert to plain function pointers. An ASSERT inside one
    // leaves only that lambda, not the test.
    struct Case {
        const char* what;
        void (*meddle)(void);
        const char* out;
    };
    const Case cases[] = {
        {"timers", [] { ASSERT_TRUE(kit_install_timers(70000, true, nullptr, nullptr, nullptr)); },
         "MIDAS error: Timer routines are already installed or not installed\n"},
        {"play", [] { ASSERT_NE(kit_play_module(musicModule, true), 0u); },
         "MIDAS error: A module is already playing\n"},
    };
    for (const Case& c : cases) {
        Show show;
        show.rig.write_module(base_module(1));
        music_startup("dnb7.xm");
        // Must come after music_startup, which sets up the kit and musicModule, and before
        // music_start, whose own call is then the second one and is refused.
        c.meddle();
        EXPECT_EQ(exit_status([] { music_start(); }), 1) << c.what;
        EXPECT_EQ(show.console(), c.out) << c.what;
        EXPECT_FALSE(kit_close()) << c.what; // music_fail closed it
    }
}

TEST(MusicLayer, CloseIfOpenClosesOnlyAnInitialisedKit) {
    Show show;
    show.rig.write_module(base_module(1));
    music_close_if_open(); // nothing initialised: no kit call
    // A refused kit call would have left an error code, so 0 shows that none was made.
    EXPECT_EQ(kit_last_error(), 0);
    music_startup("dnb7.xm");
    music_close_if_open();
    EXPECT_FALSE(kit_close()); // already closed
}

} // namespace
