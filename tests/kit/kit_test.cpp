// kit_test.cpp: the music kit in virtual time: loading errors, sync delivery
// and its timing, looping, pattern breaks and delays, the timer's pace,
// volume, the WAV file and the setup screen.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

#include "kit/setup_screen.h"
#include "kit_fixture.h"

namespace {

using namespace kit_test;

// One call of the sync routine, with the boundary the test was advancing to when the call came.
// The tests compare that boundary with the one computed from the row's start.
struct Delivery {
    unsigned param, position, row;
    uint64_t boundary;
};
// The sync and timer routines are plain functions with no context argument, so what they record
// has to live in globals. SetUp empties them.
std::vector<Delivery> deliveries;
uint64_t current_boundary = 0;
uint64_t ticks = 0;

void record_sync(unsigned param, unsigned position, unsigned row) {
    deliveries.push_back({param, position, row, current_boundary});
}
void count_tick() {
    ++ticks;
}

// The tests here drive virtual time themselves: start() gets a looping song and the timer going,
// run() moves the kit one boundary at a time, and the two routines fill the globals the checks
// read.
class KitTest : public ::testing::Test {
  protected:
    // A new kit counts its boundaries from zero, so current_boundary must return to zero with it.
    // A test that runs several rigs in a loop calls this again before each one; otherwise the
    // first advance would jump ahead and old deliveries would be counted.
    void SetUp() override {
        deliveries.clear();
        current_boundary = 0;
        ticks = 0;
    }
    // Loads, installs the timer at `rate`, plays with looping and the recording
    // sync routine; returns the play handle.
    unsigned start(Rig& rig, const xm::Module& m, uint32_t rate = 0) {
        rig.write_module(m);
        KitModule* module = rig.open();
        EXPECT_NE(module, nullptr) << kit_error_message(kit_last_error());
        if (!module)
            return 0;
        // A rate of 0 means the display's own: the measured refresh, or 70000 millihertz when the
        // measurement gives 0. With the measured rate the timer runs once per boundary.
        if (rate == 0)
            rate = kit_measure_refresh() ? kit_measure_refresh() : 70000;
        EXPECT_TRUE(kit_install_timers(rate, true, count_tick, nullptr, nullptr));
        const unsigned handle = kit_play_module(module, true);
        EXPECT_NE(handle, 0u);
        // The routine is attached to a play handle, so it can only be set once the module is
        // playing. No boundary has been advanced yet, so a sync on row 0 is not missed.
        EXPECT_TRUE(kit_set_sync_routine(handle, record_sync));
        return handle;
    }
    // Goes on from where the last call stopped: run(rig, 10) twice covers boundaries 1 to 10, then
    // 11 to 20. The counter moves before the kit does, so that record_sync, called from inside the
    // advance, notes the boundary being reached.
    void run(Rig& rig, uint64_t boundaries) {
        for (uint64_t i = 0; i < boundaries; ++i) {
            ++current_boundary;
            rig.kit->advance_virtual(current_boundary);
        }
    }
};

// Declared ahead because the end-of-song test uses it before its definition among the sound tests.
bool silent(const std::vector<int16_t>& s, std::size_t from, std::size_t to);

// ---- loading

TEST_F(KitTest, LoadFailuresHaveTheirOwnErrors) {
    const std::vector<uint8_t> good = xm::write_xm(base_module(2));
    // `make` puts the folder in the state that should fail, and `text` is the part of the message
    // that tells this failure from the others.
    struct Case {
        const char* what;
        std::function<void(TempDir&)> make;
        const char* text;
    };
    // Each case spoils the same file name in a different way. The unreadable one is a directory
    // under the module's name: it exists, so it is not "missing", yet it cannot be read as a file.
    const std::vector<Case> cases = {
        {"missing", [](TempDir&) {}, "not found"},
        {"empty", [](TempDir& d) { d.write("dnb7.xm", {}); }, "empty"},
        {"truncated",
         [&](TempDir& d) {
             // The first 500 bytes keep the start of a valid module, so the loader has to get past
             // recognising the format before it finds the data short.
             d.write("dnb7.xm", std::vector<uint8_t>(good.begin(), good.begin() + 500));
         },
         "Truncated"},
        {"not xm",
         [](TempDir& d) {
             const std::string text = "just some text, not a module at all";
             d.write("dnb7.xm", std::vector<uint8_t>(text.begin(), text.end()));
         },
         "Not an XM"},
        {"unreadable", [](TempDir& d) { std::filesystem::create_directory(d.path() / "dnb7.xm"); },
         "Unable to read"},
    };
    // The codes of the earlier cases. Each new one is compared with all of them, so two failures
    // sharing a code are caught whichever cases they are.
    std::vector<int> codes;
    for (const Case& c : cases) {
        Rig rig;
        c.make(rig.dir);
        EXPECT_EQ(rig.open(), nullptr) << c.what;
        const int code = kit_last_error();
        EXPECT_NE(code, 0) << c.what;
        for (int earlier : codes)
            EXPECT_NE(code, earlier) << c.what;
        codes.push_back(code);
        const std::string message = kit_error_message(code);
        EXPECT_NE(message.find(c.text), std::string::npos) << c.what << ": " << message;
        // The message must name the file and, by the next check, stay on one line.
        EXPECT_NE(message.find("dnb7.xm"), std::string::npos) << c.what << ": " << message;
        EXPECT_EQ(message.find('\n'), std::string::npos);
    }
}

// Damaged modules either fail with a kit error and its message, or load and
// play; the kit never reads or writes outside them.
TEST_F(KitTest, DamagedModulesFailCleanlyOrPlay) {
    xm::Module m = base_module(3, 16, 4, 3, 125);
    put_sync(m, 1, 5, 2, 0x15);
    const std::vector<uint8_t> good = xm::write_xm(m);
    // The fixed seed gives the same damage on every run, so a failing round can be repeated.
    std::mt19937 rng(11);
    int loaded = 0, refused = 0;
    uint64_t boundary = 0;
    Rig rig;
    for (int i = 0; i < 150; ++i) {
        std::vector<uint8_t> bytes = good;
        // The limit is drawn again before each pass of the loop. The first pass always happens and
        // the sixth is the last possible, so one to six bytes are overwritten.
        for (int f = 0; f < 1 + static_cast<int>(rng() % 6); ++f)
            bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng());
        // About one round in three also cuts the file at a random length, which may be zero.
        if (rng() % 3 == 0)
            bytes.resize(rng() % bytes.size());
        rig.dir.write("dnb7.xm", bytes);
        // Each round ends with the kit closed, so the next has to go through reset, detection and
        // init again before it can load.
        ASSERT_TRUE(kit_reset_config());
        ASSERT_TRUE(kit_detect_device());
        ASSERT_TRUE(kit_init());
        KitModule* module = kit_load_module("dnb7.xm");
        if (!module) {
            ++refused;
            EXPECT_NE(kit_last_error(), 0);
            EXPECT_NE(std::string(kit_error_message(kit_last_error())).find("dnb7.xm"),
                      std::string::npos);
        } else {
            ++loaded;
            ASSERT_TRUE(kit_install_timers(70000, true, nullptr, nullptr, nullptr));
            const unsigned handle = kit_play_module(module, true);
            ASSERT_NE(handle, 0u);
            ASSERT_TRUE(kit_set_sync_routine(handle, record_sync));
            // `boundary` is kept outside the loop because one kit serves all 150 rounds: its
            // virtual time goes on from round to round and must not be sent back to 1.
            for (int b = 0; b < 20; ++b)
                rig.kit->advance_virtual(++boundary);
            // Stopping comes before freeing, since the kit refuses to free a module that is still
            // being played.
            EXPECT_TRUE(kit_stop_module(handle));
            EXPECT_TRUE(kit_free_module(module));
            EXPECT_TRUE(kit_remove_timers());
        }
        EXPECT_TRUE(kit_close());
        // Empties the sound kept for the host, so that it does not pile up over the rounds.
        rig.kit->take_rendered_audio();
    }
    // Both outcomes must occur, or one of the two branches above would have tested nothing.
    EXPECT_GT(loaded, 0);
    EXPECT_GT(refused, 0);
}

TEST_F(KitTest, OperationsOutOfOrderFail) {
    Rig rig;
    // Each call up to the unbinding lacks a step it depends on: init lacks reset and detection,
    // the load lacks init, the play has no module, the sync routine has no playing handle and the
    // removal has no timers.
    EXPECT_FALSE(kit_init()); // before reset and detection
    EXPECT_NE(kit_last_error(), 0);
    EXPECT_TRUE(kit_reset_config());
    EXPECT_EQ(kit_load_module("dnb7.xm"), nullptr);
    EXPECT_EQ(kit_play_module(nullptr, true), 0u);
    EXPECT_FALSE(kit_set_sync_routine(1, record_sync));
    EXPECT_FALSE(kit_remove_timers());
    // With no kit bound the calls must still fail in an orderly way, leaving an error code and a
    // message that can be read.
    kit::bind(nullptr);
    EXPECT_FALSE(kit_reset_config());
    EXPECT_NE(kit_last_error(), 0);
    EXPECT_NE(kit_error_message(kit_last_error()), nullptr);
}

// A replay (Options::virtual_until) plays in virtual time until the host
// goes real time, then on the device chosen; a host that goes real time
// before the kit is initialised has no replay at all.
TEST_F(KitTest, AReplayIsVirtualUntilTheHostGoesRealTime) {
    for (const bool real_before_init : {false, true}) {
        SetUp();
        kit::Options o;
        o.sound = kit::SoundChoice::None;
        o.refresh_millihz = 70000;
        // The host goes real time after 10 boundaries, well before these 50, so the switch is the
        // host's call and need not wait for the replay's full length.
        o.virtual_until = 50;
        o.polled_by_host = true; // no thread: the test takes the kit thread's turns
        Rig rig(o);
        if (real_before_init)
            rig.kit->go_real_time();
        rig.write_module(base_module(1));
        KitModule* module = rig.open();
        ASSERT_NE(module, nullptr);
        ASSERT_TRUE(kit_install_timers(70000, true, count_tick, nullptr, nullptr));
        ASSERT_NE(kit_play_module(module, true), 0u);
        run(rig, 10);
        // In the replay the 10 boundaries are the kit's time and bring 10 timer calls. In real
        // time boundaries drive nothing, and as there is no thread and no poll has been made yet,
        // the count is still 0.
        EXPECT_EQ(ticks, real_before_init ? 0u : 10u) << real_before_init;
        EXPECT_EQ(rig.kit->take_rendered_audio().empty(), real_before_init) << real_before_init;
        // poll() returns a value only in real time, which makes it the test's way of asking which
        // kind of time the kit is in.
        EXPECT_EQ(rig.kit->poll().has_value(), real_before_init) << real_before_init;
        // For the second case this is a repeated call, and the kit must simply stay in real time.
        rig.kit->go_real_time();
        EXPECT_TRUE(rig.kit->poll().has_value()) << real_before_init;
        run(rig, 10); // boundaries are no longer the kit's time
        EXPECT_TRUE(rig.kit->take_rendered_audio().empty()) << real_before_init;
        EXPECT_TRUE(kit_close());
    }
}

TEST_F(KitTest, MeasuredRefreshIsZeroOutsideItsRange) {
    // Pairs of the refresh given and the one measured, in millihertz. Both ends are included in
    // the range: 35000 and 250000 come back as they are, 34999 and 250001 give 0. A result of 0
    // tells the caller that the refresh is unknown.
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 0},           {30000, 0},     {34999, 0},
                                                   {35000, 35000},   {70000, 70000}, {59940, 59940},
                                                   {250000, 250000}, {250001, 0}};
    for (auto [given, want] : cases) {
        Rig rig(headless_options(given));
        EXPECT_EQ(kit_measure_refresh(), want) << given;
    }
}

// ---- sync delivery in virtual time

TEST_F(KitTest, SyncsArriveInTheRefreshWhereTheirRowBegins) {
    for (uint32_t refresh : {70000u, 60000u, 35000u, 144000u}) {
        SetUp();
        // One pattern of 16 rows on 2 channels, 6 ticks a row at 125 BPM. A tick lasts 2500 / 125
        // = 20 ms, so a row lasts 120 ms.
        xm::Module m = base_module(1, 16, 2, 6, 125);
        const int rows[] = {1, 5, 6, 10, 15};
        // The row is part of the parameter, so a sync delivered with another row's position shows
        // up in the comparison: row 10 carries 0x1A.
        for (int r : rows)
            put_sync(m, 0, r, 1, static_cast<uint8_t>(0x10 + r));
        Rig rig(headless_options(refresh));
        start(rig, m);
        // The pass lasts 16 * 6 * 20 = 1920 ms. At 70000 that is 134.4 boundaries, which the
        // division cuts to 134; the 2 added make up for the rounding so that the end of the pass
        // is reached.
        run(rig, 16 * 6 * 20 * refresh / 1000 / 1000 + 2); // one pass of the pattern
        ASSERT_GE(deliveries.size(), std::size(rows)) << refresh;
        for (std::size_t i = 0; i < std::size(rows); ++i) {
            // The row's start is counted in ticks from the song's start: row 5 begins after 30
            // ticks, or 600 ms. The expected boundary is worked out from that frame at each
            // refresh.
            const uint64_t frame = row_start_frame(static_cast<uint64_t>(rows[i]) * 6, 125);
            EXPECT_EQ(deliveries[i].param, 0x10u + rows[i]);
            EXPECT_EQ(deliveries[i].position, 0u);
            EXPECT_EQ(deliveries[i].row, static_cast<unsigned>(rows[i]));
            EXPECT_EQ(deliveries[i].boundary, boundary_of_frame(frame, refresh))
                << "refresh " << refresh << " row " << rows[i];
        }
    }
}

TEST_F(KitTest, TwoSyncsOnOneRowComeInChannelOrder) {
    xm::Module m = base_module(1, 8, 4);
    // Written from the highest channel to the lowest, so that the expected order can only come
    // from the channel numbers and not from the order of writing.
    put_sync(m, 0, 3, 3, 0x44);
    put_sync(m, 0, 3, 1, 0x22);
    put_sync(m, 0, 3, 0, 0x11);
    Rig rig;
    start(rig, m);
    run(rig, 30);
    const std::vector<uint8_t> bytes = rig.kit->take_delivered_syncs();
    ASSERT_EQ(bytes, (std::vector<uint8_t>{0x11, 0x22, 0x44}));
    // In virtual time the routine is called for each byte of the row. The real-time test with
    // eight syncs on a row expects one call for the whole row instead.
    ASSERT_EQ(deliveries.size(), 3u);
    // Boundaries are recorded in rising order, so if the first and the last agree, the one between
    // them does too.
    EXPECT_EQ(deliveries[0].boundary, deliveries[2].boundary);
    // Taking the bytes also removes them, so a second take without an advance finds none.
    EXPECT_TRUE(rig.kit->take_delivered_syncs().empty());
}

TEST_F(KitTest, LoopsFromTheRestartPositionWithItsSyncs) {
    xm::Module m = base_module(2, 8, 2, 3, 125);
    // After the last pattern the song goes back to position 1, so pattern 0 is heard once. Its
    // sync 0xA0 must therefore come once and 0xB2 in each of the three passes.
    m.restart = 1;
    put_sync(m, 0, 0, 1, 0xA0);
    put_sync(m, 1, 2, 1, 0xB2);
    Rig rig;
    start(rig, m);
    // three passes of pattern 1: 8 + 3 * 8 rows of 3 ticks
    const uint64_t end_frame = row_start_frame((8 + 3 * 8) * 3, 125);
    run(rig, boundary_of_frame(end_frame, 70000));
    ASSERT_EQ(deliveries.size(), 4u);
    EXPECT_EQ(deliveries[0].param, 0xA0u);
    for (int pass = 0; pass < 3; ++pass) {
        const Delivery& d = deliveries[1 + pass];
        EXPECT_EQ(d.param, 0xB2u);
        EXPECT_EQ(d.position, 1u);
        EXPECT_EQ(d.row, 2u);
        // The first pass of pattern 1 starts after the 8 rows of pattern 0, and each later one 8
        // rows on. For pass 1 row 2 starts after (8 + 8 + 2) * 3 = 54 ticks, or 1080 ms.
        const uint64_t frame = row_start_frame((8 + 8 * pass + 2) * 3, 125);
        EXPECT_EQ(d.boundary, boundary_of_frame(frame, 70000)) << pass;
    }
}

TEST_F(KitTest, PatternBreakReachesItsRowOncePerPass) {
    xm::Module m = base_module(2, 8, 2, 3, 125);
    put_effect(m, 0, 3, 1, 0x0D, 0x05); // break to row 5 of the next pattern
    put_sync(m, 1, 1, 1, 0x31);         // skipped by the break
    put_sync(m, 1, 5, 1, 0x35);
    Rig rig;
    start(rig, m);
    // pass: 4 rows of pattern 0, then rows 5..7 of pattern 1
    const uint64_t pass_ticks = (4 + 3) * 3;
    // A pass is 7 rows of 3 ticks, 21 in all, so three passes end after 63 ticks, or 1260 ms.
    // Exactly three syncs must have come by then: a fourth would mean that 0x31 was played or row
    // 5 was delivered twice.
    run(rig, boundary_of_frame(row_start_frame(3 * pass_ticks, 125), 70000));
    ASSERT_EQ(deliveries.size(), 3u);
    for (int pass = 0; pass < 3; ++pass) {
        EXPECT_EQ(deliveries[pass].param, 0x35u);
        EXPECT_EQ(deliveries[pass].position, 1u);
        EXPECT_EQ(deliveries[pass].row, 5u);
        // Row 5 comes right after the 4 rows of pattern 0. In pass 1 that is 21 + 12 = 33 ticks
        // from the start, or 660 ms.
        const uint64_t frame = row_start_frame(pass * pass_ticks + 4 * 3, 125);
        EXPECT_EQ(deliveries[pass].boundary, boundary_of_frame(frame, 70000)) << pass;
    }
}

TEST_F(KitTest, PatternDelayDeliversItsRowOnce) {
    xm::Module m = base_module(1, 8, 2, 4, 125);
    put_effect(m, 0, 2, 0, 0x0E, 0xE2); // row 2 lasts three times as long
    put_sync(m, 0, 2, 1, 0x52);
    put_sync(m, 0, 3, 1, 0x53);
    Rig rig;
    start(rig, m);
    // The delayed row counts as three, which makes 10 row lengths of 4 ticks, 40 ticks a pass.
    const uint64_t pass_ticks = (8 + 2) * 4;
    run(rig, boundary_of_frame(row_start_frame(2 * pass_ticks, 125), 70000));
    ASSERT_EQ(deliveries.size(), 4u);
    for (int pass = 0; pass < 2; ++pass) {
        const Delivery& delayed = deliveries[2 * pass];
        const Delivery& next = deliveries[2 * pass + 1];
        EXPECT_EQ(delayed.param, 0x52u);
        EXPECT_EQ(next.param, 0x53u);
        // The sync belongs to the first of the row's three lengths, 8 ticks into the pass. The
        // repeats must not deliver it again, which the count of four above checks.
        EXPECT_EQ(delayed.boundary,
                  boundary_of_frame(row_start_frame(pass * pass_ticks + 2 * 4, 125), 70000));
        // The next row waits for all three lengths: 8 + 12 = 20 ticks into the pass, or 400 ms,
        // and 60 ticks from the start in the second pass.
        EXPECT_EQ(
            next.boundary,
            boundary_of_frame(row_start_frame(pass * pass_ticks + 2 * 4 + 3 * 4, 125), 70000));
    }
}

TEST_F(KitTest, PatternLoopDeliversEachRepeat) {
    xm::Module m = base_module(1, 8, 2, 2, 125);
    put_effect(m, 0, 2, 0, 0x0E, 0x60); // loop start
    put_effect(m, 0, 4, 0, 0x0E, 0x62); // back to row 2, twice
    put_sync(m, 0, 3, 1, 0x63);
    put_sync(m, 0, 6, 1, 0x66);
    Rig rig;
    start(rig, m);
    // rows played: 0 1 2 3 4 2 3 4 2 3 4 5 6 7 = 14 rows of 2 ticks
    run(rig, boundary_of_frame(row_start_frame(14 * 2, 125), 70000));
    const std::vector<uint8_t> bytes = rig.kit->take_delivered_syncs();
    ASSERT_EQ(bytes, (std::vector<uint8_t>{0x63, 0x63, 0x63, 0x66}));
    // How many rows have been played before each delivery, by the list above: row 3 comes up after
    // 3, 6 and 9 rows, row 6 after 12. The third delivery is thus due after 18 ticks, or 360 ms.
    const uint64_t rows_before[] = {3, 6, 9, 12};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(deliveries[i].boundary,
                  boundary_of_frame(row_start_frame(rows_before[i] * 2, 125), 70000))
            << i;
}

TEST_F(KitTest, WithoutLoopingTheSongEndsInSilence) {
    xm::Module m = base_module(1, 4, 2, 2, 125);
    put_sync(m, 0, 1, 1, 0x41);
    Rig rig;
    rig.write_module(m);
    KitModule* module = rig.open();
    ASSERT_NE(module, nullptr);
    ASSERT_TRUE(kit_install_timers(70000, true, count_tick, nullptr, nullptr));
    const unsigned handle = kit_play_module(module, false);
    ASSERT_TRUE(kit_set_sync_routine(handle, record_sync));
    run(rig, 100); // about eleven passes of the song's length
    // Row 1 is played once only, as the song is not started again.
    EXPECT_EQ(deliveries.size(), 1u);
    const std::vector<int16_t> audio = rig.kit->take_rendered_audio();
    // Counted in samples, two to a stereo frame. The 4 rows of 2 ticks last 160 ms, which is 7056
    // frames or 14112 samples. The check below allows another 4096 frames for the sound to die
    // away.
    const std::size_t song_end = row_start_frame(4 * 2, 125) * 2;
    EXPECT_TRUE(silent(audio, song_end + 2 * 4096, audio.size()));
    // The timer belongs to the kit and not to the song, so it keeps its pace after the end.
    EXPECT_EQ(ticks, 100u);
    EXPECT_FALSE(kit_free_module(module)); // still the playing one
    // A song that has run out still holds its module until it is stopped. Only then does freeing
    // succeed, and only once.
    EXPECT_TRUE(kit_stop_module(handle));
    EXPECT_TRUE(kit_free_module(module));
    EXPECT_FALSE(kit_free_module(module));
}

// What the kit's threads did, told to the test as it happens: the test waits
// for it (with a limit far beyond what it needs) rather than sleeping.
struct ThreadNews {
    std::mutex mutex;
    std::condition_variable told;
    // The caller changes its atomics first and tells afterwards. The waiter's test reads those
    // atomics, so the mutex guards no data, only the moment between test and wait.
    void tell() {
        { std::lock_guard lock(mutex); } // a waiter between its test and its wait hears this
        told.notify_all();
    }
    // True once `done()` holds; false when `limit` passed first.
    template <class Done> bool wait(Done done, std::chrono::milliseconds limit) {
        // wait_for tests `done` again after each wake-up, so a call that changed something else
        // does not end the wait. At the limit it returns what `done` says then.
        std::unique_lock lock(mutex);
        return told.wait_for(lock, limit, done);
    }
};

// Real time on the silent device: the timer and the syncs come from the
// kit's own threads, and closing joins them.
TEST_F(KitTest, SilentDeviceRunsInRealTime) {
    xm::Module m = base_module(1, 8, 2, 1, 250); // a row every 10 ms
    for (int r = 0; r < 8; ++r)
        put_sync(m, 0, r, 1, static_cast<uint8_t>(r));
    kit::Options o;
    o.sound = kit::SoundChoice::None;
    o.refresh_millihz = 200000;
    Rig rig(o);
    // The routines are passed as plain function pointers, so the lambdas cannot capture and need
    // statics. These also outlast the test's body. Their values are set again below because they
    // would otherwise carry over if the test is run twice in one process.
    static ThreadNews news;
    static std::atomic<int> seen{0};
    static std::atomic<int> beats{0};
    // 99 stands for no row yet, as the pattern's rows are 0 to 7.
    static std::atomic<unsigned> last_row{99};
    static std::atomic<bool> in_order{true};
    static std::atomic<bool> closed{false}, called_after_close{false};
    seen = 0;
    beats = 0;
    last_row = 99;
    in_order = true;
    closed = called_after_close = false;
    rig.write_module(m);
    KitModule* module = rig.open();
    ASSERT_NE(module, nullptr);
    ASSERT_TRUE(kit_install_timers(
        200000, true,
        [] {
            ++beats;
            if (closed)
                called_after_close = true;
            news.tell();
        },
        nullptr, nullptr));
    const unsigned handle = kit_play_module(module, true);
    ASSERT_TRUE(kit_set_sync_routine(handle, [](unsigned param, unsigned, unsigned row) {
        // The exchange stores this row and returns the last one in a single step. The next row
        // must be one further, with 7 followed by 0 as the pattern loops.
        const unsigned before = last_row.exchange(row);
        if (before != 99 && row != (before + 1) % 8)
            in_order = false;
        // Each row's parameter is its own number, so a mismatch means that the parameter and the
        // position came from different rows.
        if (param != row)
            in_order = false;
        ++seen;
        news.tell();
    }));
    // Twelve syncs are more than the 8 rows of one pass, so the order is checked across the loop
    // as well. They need about 120 ms, and twelve timer calls about 60 ms, far below the limit.
    EXPECT_TRUE(news.wait([] { return seen >= 12 && beats >= 12; }, std::chrono::seconds(5)))
        << seen << " syncs, " << beats << " timer calls";
    EXPECT_TRUE(in_order.load());
    EXPECT_TRUE(kit_set_sync_routine(handle, nullptr));
    EXPECT_TRUE(kit_stop_module(handle));
    EXPECT_TRUE(kit_free_module(module));
    EXPECT_TRUE(kit_remove_timers());
    EXPECT_TRUE(kit_close());
    // Set after kit_close has returned, so calls made while the kit was still closing do not count
    // as late.
    closed = true;
    // Six periods of the timer: a thread left running would have called it.
    EXPECT_FALSE(
        news.wait([] { return called_after_close.load(); }, std::chrono::milliseconds(30)));
}

// In real time the kit's thread hands the syncs over while the show runs: a
// row with a sync on each of 8 channels must reach the show whole, so that
// the show, reading at any moment, sees only the row's last byte (the one
// that stands), never a lower channel's. The host still gets every byte.
TEST_F(KitTest, RealTimeRowOfEightSyncsIsSeenWhole) {
    constexpr int kRows = 16, kChannels = 8;
    xm::Module m = base_module(1, kRows, kChannels, 1, 250); // a row every 10 ms
    // The channel goes in the high four bits and the row in the low four: channel 7 on row 15 is
    // 0x7F. From a single byte the reader can then tell which channel it belongs to.
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kChannels; ++c)
            put_sync(m, 0, r, c, static_cast<uint8_t>(c << 4 | r));
    kit::Options o;
    o.sound = kit::SoundChoice::None;
    o.refresh_millihz = 200000;
    Rig rig(o);
    static ThreadNews news;
    static std::atomic<uint32_t> word{0}; // as the show's sync word
    static std::atomic<int> rows_delivered{0};
    word = 0;
    rows_delivered = 0;
    rig.write_module(m);
    KitModule* module = rig.open();
    ASSERT_NE(module, nullptr);
    ASSERT_TRUE(kit_install_timers(200000, true, nullptr, nullptr, nullptr));
    const unsigned handle = kit_play_module(module, true);
    ASSERT_TRUE(kit_set_sync_routine(handle, [](unsigned param, unsigned, unsigned) {
        word.store(param & 0xFF);
        ++rows_delivered;
        news.tell();
    }));
    // The show's side: reads the word as fast as it can.
    std::atomic<bool> stop{false};
    int partial = 0, rows_seen = 0;
    std::thread show([&] {
        uint32_t last = 0;
        while (!stop.load()) {
            const uint32_t seen = word.load();
            // Neighbouring rows differ in the low bits, so a new row always changes the word. The
            // starting 0 is not counted as something seen.
            if (seen == last)
                continue;
            last = seen;
            // A whole row leaves the byte of channel 7. Any other channel here means that the show
            // looked in while the row was being handed over.
            if (seen >> 4 != kChannels - 1)
                ++partial;
            ++rows_seen;
        }
    });
    // The routine comes with a row's last byte; the host's bytes of a row
    // are all kept by the time the next row's routine comes.
    EXPECT_TRUE(news.wait([] { return rows_delivered >= 41; }, std::chrono::seconds(10)))
        << rows_delivered << " rows";
    // Taken while the kit is still running. The 41st routine call guarantees that the 40 rows
    // before it are complete, hence the 40 * 8 bytes asked for below; a further row may be there
    // in part.
    const std::vector<uint8_t> bytes = rig.kit->take_delivered_syncs();
    EXPECT_TRUE(kit_set_sync_routine(handle, nullptr));
    stop = true;
    // Joined before the first ASSERT that could leave the test: destroying a thread that is still
    // joinable would end the whole program.
    show.join();
    EXPECT_TRUE(kit_close());
    EXPECT_EQ(partial, 0) << "of " << rows_seen << " bytes seen";
    // The reader may be held up by the system and miss rows, so about half of the 41 is enough.
    // Without this check, a reader that saw nothing would pass with no partial rows.
    EXPECT_GE(rows_seen, 20);
    // Every byte of every row, in channel order, for the host.
    ASSERT_GE(bytes.size(), 40u * kChannels);
    // The taking started at the song's first byte, so the position in the list gives the channel:
    // byte 9 must be channel 1 of the second row.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        ASSERT_EQ(bytes[i] >> 4, static_cast<int>(i % kChannels)) << i;
}

// ---- the timer

TEST_F(KitTest, TimerRunsOncePerBoundaryAtTheDisplayRate) {
    Rig rig(headless_options(60000));
    // No rate is given, so the timer takes the measured 60000, the same as the boundaries.
    start(rig, base_module(1));
    run(rig, 250);
    EXPECT_EQ(ticks, 250u);
    EXPECT_EQ(rig.kit->timer_calls(), 250u);
}

TEST_F(KitTest, TimerRunsAtItsOwnRateWhenTheRefreshIsUnknown) {
    for (uint32_t refresh : {30000u, 260000u}) {
        SetUp();
        Rig rig(headless_options(refresh));
        ASSERT_EQ(kit_measure_refresh(), 0u);
        start(rig, base_module(1), 70000);
        for (uint64_t n = 1; n <= 200; ++n) {
            run(rig, 1);
            // The total is checked at each boundary and not just at the end, so calls must be
            // spread evenly and never drift. At 30000 the first three boundaries bring the count
            // to 2, 4 and 7; at 260000 the first call comes at boundary 4.
            ASSERT_EQ(ticks, n * 70000 / refresh) << refresh << " boundary " << n;
        }
    }
}

TEST_F(KitTest, NothingRunsBeforeTheTimerOrAfterItsRemoval) {
    Rig rig;
    rig.write_module(base_module(1));
    ASSERT_NE(rig.open(), nullptr);
    run(rig, 10);
    EXPECT_EQ(rig.kit->timer_calls(), 0u);
    EXPECT_TRUE(rig.kit->take_rendered_audio().empty());
    ASSERT_TRUE(kit_install_timers(70000, true, count_tick, nullptr, nullptr));
    run(rig, 10);
    EXPECT_EQ(ticks, 10u);
    // Each boundary holds 44100 / 70 = 630 frames of two samples. Only the 10 boundaries since the
    // timer was installed count: the earlier ones are not made up for. No module is playing here,
    // so the sound flows with the timer alone.
    EXPECT_EQ(rig.kit->take_rendered_audio().size(), 10u * 630 * 2);
    ASSERT_TRUE(kit_remove_timers());
    run(rig, 10);
    EXPECT_EQ(ticks, 10u);
}

// ---- sound

std::vector<int16_t> render(const xm::Module& m, uint64_t boundaries, unsigned volume_at_50 = 64) {
    Rig rig;
    rig.write_module(m);
    KitModule* module = rig.open();
    EXPECT_NE(module, nullptr);
    EXPECT_TRUE(kit_install_timers(70000, true, nullptr, nullptr, nullptr));
    const unsigned handle = kit_play_module(module, true);
    std::vector<int16_t> all;
    for (uint64_t b = 1; b <= boundaries; ++b) {
        // Set before the advance to 51, so the first 50 boundaries keep full volume and the change
        // starts exactly at sample 50 * 630 * 2 = 63000.
        if (b == 51) {
            EXPECT_TRUE(kit_set_music_volume(handle, volume_at_50));
        }
        rig.kit->advance_virtual(b);
        const std::vector<int16_t> part = rig.kit->take_rendered_audio();
        EXPECT_EQ(part.size(), 2u * (b * 630 - (b - 1) * 630));
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Looks at the samples from `from` up to but not including `to`. An empty range counts as silent,
// and `to` must not go past the end.
bool silent(const std::vector<int16_t>& s, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
        if (s[i] != 0)
            return false;
    return true;
}

// A W cell with a parameter, on a channel that plays a note, sounds exactly
// like no effect at all: nothing of it survives into what libxmp plays.
TEST_F(KitTest, SyncCellsAreSilent) {
    xm::Module plain = base_module(2, 16, 2, 6, 125);
    xm::Module synced = plain;
    for (int p = 0; p < 2; ++p)
        for (int r = 0; r < 16; r += 3) {
            put_sync(synced, p, r, 0, 0x37); // on the playing channel: would be an arpeggio
            put_sync(synced, p, r, 1, 0x9C);
        }
    const std::vector<int16_t> a = render(plain, 300);
    const std::vector<int16_t> b = render(synced, 300);
    // Two silent runs would be equal as well, so the song must be heard for the comparison to mean
    // anything.
    ASSERT_FALSE(silent(a, 0, a.size()));
    EXPECT_TRUE(a == b);
    // and the arpeggio would have been audible: libxmp plays 0x37 as one
    xm::Module arpeggio = plain;
    // The same parameter in the same cells, this time as effect 0. It has to change the sound,
    // which shows that the comparison above would notice a sync that reached the player.
    for (int p = 0; p < 2; ++p)
        for (int r = 0; r < 16; r += 3)
            put_effect(arpeggio, p, r, 0, 0, 0x37);
    EXPECT_FALSE(render(arpeggio, 300) == a);
}

TEST_F(KitTest, VolumeZeroSilencesAndSixtyFourRestores) {
    const xm::Module m = base_module(1, 16, 2, 6, 125);
    const std::vector<int16_t> full = render(m, 120);
    const std::vector<int16_t> muted = render(m, 120, 0);
    const std::size_t at50 = 50 * 630 * 2;
    ASSERT_FALSE(silent(full, at50, full.size()));
    // Both runs are the same up to the change, so the volume acts from its own boundary on and not
    // on sound already rendered.
    EXPECT_TRUE(std::equal(full.begin(), full.begin() + static_cast<long>(at50), muted.begin()));
    EXPECT_TRUE(silent(muted, at50, muted.size()));
    const std::vector<int16_t> half = render(m, 120, 32);
    // The volume is a plain factor on the finished samples, multiplied before it is divided and
    // cut toward zero: at 32 a sample of 5 becomes 2 and one of -5 becomes -2.
    for (std::size_t i = at50; i < full.size(); ++i)
        ASSERT_EQ(half[i], full[i] * 32 / 64) << i;
}

TEST_F(KitTest, VolumeZeroKeepsTheSongGoing) {
    xm::Module m = base_module(1, 16, 2, 6, 125);
    put_sync(m, 0, 12, 1, 0x66);
    Rig rig;
    const unsigned handle = start(rig, m);
    ASSERT_TRUE(kit_set_music_volume(handle, 0));
    // 64 is the highest volume. The refused 65 must leave the volume at 0, as the silence below
    // shows.
    EXPECT_FALSE(kit_set_music_volume(handle, 65));
    run(rig, 200);
    EXPECT_TRUE(silent(rig.kit->take_rendered_audio(), 0, 200 * 630 * 2));
    ASSERT_FALSE(deliveries.empty());
    EXPECT_EQ(deliveries[0].param, 0x66u);
    ASSERT_TRUE(kit_set_music_volume(handle, 64));
    run(rig, 10);
    // The earlier sound has been taken, so this holds just the 10 boundaries since the volume came
    // back. The song must be heard again at once.
    const std::vector<int16_t> after = rig.kit->take_rendered_audio();
    EXPECT_FALSE(silent(after, 0, after.size()));
}

// A run nobody hears goes through the song as a heard one does, its syncs at
// the same boundaries and the timer as often, and renders silence; given a
// WAV file as well, it is heard after all.
TEST_F(KitTest, AnUnheardRunKeepsTheSongsTimeAndSyncsInSilence) {
    // The tempo, the speed change and the break give the run without sound several ways to lose
    // its place. After the break the song comes in at row 2, so the sync on row 0 belongs to the
    // first pass.
    xm::Module m = base_module(2, 16, 3, 4, 140);
    put_effect(m, 0, 6, 2, 0x0F, 0x03); // a speed change
    put_effect(m, 1, 9, 2, 0x0D, 0x02); // a break into the first pattern's row 2
    for (int r : {0, 3, 7, 12})
        put_sync(m, 0, r, 1, uint8_t(0x20 + r));
    put_sync(m, 1, 2, 0, 0x42);
    put_sync(m, 1, 5, 2, 0x45);
    struct Run {
        std::vector<Delivery> syncs;
        uint64_t ticks;
        std::vector<int16_t> sound;
    };
    TempDir out;
    // Starts from cleared globals and copies them into the result before the next run clears them
    // again. The last run asks for both no sound and a WAV file.
    auto play = [&](bool unheard, bool wav) {
        SetUp();
        kit::Options o = headless_options();
        o.unheard = unheard;
        if (wav)
            o.wav_path = (out.path() / "music.wav").string();
        Rig rig(o);
        start(rig, m);
        run(rig, 600);
        return Run{deliveries, ticks, rig.kit->take_rendered_audio()};
    };
    const Run heard = play(false, false);
    const Run unheard = play(true, false);
    const Run kept = play(true, true);
    // Makes sure that there is something to compare: lists without syncs would agree too.
    ASSERT_GE(heard.syncs.size(), 8u);
    ASSERT_FALSE(silent(heard.sound, 0, heard.sound.size()));
    for (const Run* other : {&unheard, &kept}) {
        ASSERT_EQ(other->syncs.size(), heard.syncs.size());
        for (std::size_t i = 0; i < heard.syncs.size(); ++i) {
            EXPECT_EQ(other->syncs[i].param, heard.syncs[i].param) << i;
            EXPECT_EQ(other->syncs[i].position, heard.syncs[i].position) << i;
            EXPECT_EQ(other->syncs[i].row, heard.syncs[i].row) << i;
            EXPECT_EQ(other->syncs[i].boundary, heard.syncs[i].boundary) << i;
        }
        EXPECT_EQ(other->ticks, heard.ticks);
        // Silence has the same length as the sound it replaces, so a host counting samples notices
        // no difference.
        EXPECT_EQ(other->sound.size(), heard.sound.size());
    }
    EXPECT_TRUE(silent(unheard.sound, 0, unheard.sound.size()));
    EXPECT_EQ(kept.sound, heard.sound);
}

TEST_F(KitTest, StopEndsSoundAndSyncs) {
    xm::Module m = base_module(1, 16, 2, 1, 125);
    for (int r = 0; r < 16; ++r)
        put_sync(m, 0, r, 1, 0x70);
    Rig rig;
    const unsigned handle = start(rig, m);
    run(rig, 5);
    const std::size_t seen = deliveries.size();
    ASSERT_GT(seen, 0u);
    // A play that fails must not disturb the one going on: the old handle can still be stopped on
    // the next line.
    EXPECT_EQ(kit_play_module(nullptr, true), 0u);
    ASSERT_TRUE(kit_stop_module(handle));
    run(rig, 20);
    EXPECT_EQ(deliveries.size(), seen);
    // Silence is demanded from the very next sample after the stop, with no allowance for a tail
    // such as the end-of-song test gives.
    EXPECT_TRUE(silent(rig.kit->take_rendered_audio(), 5 * 630 * 2, 25 * 630 * 2));
    // The handle is used up by the first stop.
    EXPECT_FALSE(kit_stop_module(handle));
}

TEST_F(KitTest, SameModuleSameSound) {
    // At 133 BPM a tick is about 828.9 frames, not a whole number, so the rounding from tick to
    // tick has to come out the same as well.
    xm::Module m = base_module(2, 16, 3, 5, 133);
    put_effect(m, 1, 4, 2, 0x0F, 0x03); // a speed change on the way
    EXPECT_TRUE(render(m, 200) == render(m, 200));
}

TEST_F(KitTest, WavFileHoldsTheRenderedSound) {
    TempDir out;
    const std::string path = (out.path() / "music.wav").string();
    std::vector<int16_t> rendered;
    {
        kit::Options o = headless_options();
        o.wav_path = path;
        Rig rig(o);
        start(rig, base_module(1));
        run(rig, 77);
        rendered = rig.kit->take_rendered_audio();
        // The file is finished and the rig gone before the file is read back, so the sizes in the
        // header are the final ones.
        EXPECT_NO_THROW(rig.kit->finish_wav());
    }
    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)),
                               std::istreambuf_iterator<char>());
    // A header of 44 bytes and two bytes a sample: 77 boundaries give 97020 samples, so the file
    // has 194084 bytes.
    ASSERT_EQ(bytes.size(), 44 + rendered.size() * 2);
    const auto u32 = [&](std::size_t at) {
        return uint32_t(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24);
    };
    EXPECT_EQ(std::memcmp(bytes.data(), "RIFF", 4), 0);
    // The RIFF size leaves out its own field and the tag before it, 8 bytes in all.
    EXPECT_EQ(u32(4), bytes.size() - 8);
    EXPECT_EQ(std::memcmp(bytes.data() + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(u32(24), 44100u);
    EXPECT_EQ(bytes[22], 2);  // stereo
    EXPECT_EQ(bytes[34], 16); // bits
    EXPECT_EQ(u32(40), rendered.size() * 2);
    // Compares the file with the samples as they lie in memory, which fits a little-endian
    // machine, the byte order of a WAV file.
    EXPECT_EQ(std::memcmp(bytes.data() + 44, rendered.data(), rendered.size() * 2), 0);
}

TEST_F(KitTest, UnwritableWavIsAClearError) {
    TempDir out;
    kit::Options o = headless_options();
    // The folder is never made, so the file cannot be created. The error has to come from the
    // kit's constructor, before anything is played, and not at the end of a run.
    o.wav_path = (out.path() / "missing-folder" / "music.wav").string();
    // The machine and the kit are made by hand here because the constructor is the call expected
    // to throw.
    auto machine = make_machine(out.path());
    try {
        kit::MusicKit kit(*machine, o);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("music.wav"), std::string::npos) << e.what();
    }
}

// ---- the module's length and the mixing rate

TEST_F(KitTest, TellsHowLongOnePassOfTheLoadedModuleLasts) {
    struct Case {
        int patterns, rows, speed, bpm;
        uint64_t ms; // patterns x rows x speed ticks of 2500 / bpm ms
    };
    // The second case: 2 * 32 * 3 = 192 ticks of 2500 / 150 = 16.67 ms make 3200 ms.
    const Case cases[] = {{1, 16, 6, 125, 1920}, {2, 32, 3, 150, 3200}, {3, 64, 6, 125, 23040}};
    for (const Case& c : cases) {
        Rig rig;
        // Before a module is loaded there is no length at all, rather than a length of 0. After
        // loading it is known without playing anything.
        EXPECT_FALSE(rig.kit->module_length_ms());
        rig.write_module(base_module(c.patterns, c.rows, 2, c.speed, c.bpm));
        ASSERT_NE(rig.open(), nullptr);
        EXPECT_EQ(rig.kit->module_length_ms(), c.ms) << c.rows << " rows at " << c.bpm;
    }
}

// Reads four bytes, lowest first, as WAV headers store them. The caller makes sure that `at` + 3
// lies within the bytes.
uint32_t wav_u32(const std::vector<uint8_t>& bytes, std::size_t at) {
    return uint32_t(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24);
}

// Every rate the sound setup offers is the rate of every output: the sound
// rendered for the host holds that many frames a second of virtual time, and
// the WAV header says it.
TEST_F(KitTest, TheRateChosenInTheSetupIsTheRateOfEveryOutput) {
    const std::pair<int, int> cases[] = {
        {-3, 11025}, {-2, 22050}, {-1, 32000}, {0, 44100}, {1, 48000}}; // steps right from 44100
    for (auto [steps, rate] : cases) {
        SetUp();
        TempDir out;
        const std::string path = (out.path() / "music.wav").string();
        std::size_t frames = 0;
        {
            kit::Options o = headless_options(70000);
            o.sound = kit::SoundChoice::Setup;
            o.wav_path = path;
            Rig rig(o);
            rig.write_module(base_module(1));
            ASSERT_TRUE(kit_reset_config());
            // With the setup asked for, detection reports failure, and that sends the program to
            // the setup screen.
            ASSERT_FALSE(kit_detect_device());
            // The keys are queued before the screen is opened, which then reads them in order:
            // down once, the steps to the side, and Enter (13).
            rig.machine->push_key({0x50, true}); // down to the mixing rate
            for (int i = 0; i < std::abs(steps); ++i)
                rig.machine->push_key({uint8_t(steps < 0 ? 0x4B : 0x4D), true}); // left or right
            rig.machine->push_key({13, false});
            ASSERT_TRUE(kit_setup_screen());
            ASSERT_TRUE(kit_init());
            EXPECT_EQ(rig.kit->mix_rate(), rate);
            KitModule* module = kit_load_module("dnb7.xm");
            ASSERT_NE(module, nullptr);
            ASSERT_TRUE(kit_install_timers(70000, true, count_tick, nullptr, nullptr));
            ASSERT_NE(kit_play_module(module, true), 0u);
            run(rig, 700); // 10 s at 70 Hz
            frames = rig.kit->take_rendered_audio().size() / 2;
            EXPECT_NO_THROW(rig.kit->finish_wav());
        }
        // The total must be exact even where a boundary is no whole number of frames: 11025 / 70
        // is 157.5, yet 700 boundaries make 110250.
        EXPECT_EQ(frames, static_cast<std::size_t>(10 * rate)) << rate;
        std::ifstream f(path, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)),
                                   std::istreambuf_iterator<char>());
        // A stereo frame of 16-bit samples takes 4 bytes.
        ASSERT_EQ(bytes.size(), 44 + frames * 4) << rate;
        EXPECT_EQ(wav_u32(bytes, 24), static_cast<uint32_t>(rate));
        EXPECT_EQ(wav_u32(bytes, 28), static_cast<uint32_t>(rate) * 4); // bytes a second
        EXPECT_EQ(wav_u32(bytes, 40), frames * 4);
    }
}

// ---- device choice and the setup screen

TEST_F(KitTest, DetectionFailsOnlyWhenTheSetupIsAskedFor) {
    // Whether detection succeeds for each choice. Only Setup makes it fail, on purpose, so that
    // the screen is shown.
    const std::pair<kit::SoundChoice, bool> cases[] = {{kit::SoundChoice::Auto, true},
                                                       {kit::SoundChoice::None, true},
                                                       {kit::SoundChoice::Setup, false}};
    for (auto [choice, found] : cases) {
        kit::Options o = headless_options();
        o.sound = choice;
        Rig rig(o);
        EXPECT_TRUE(kit_reset_config());
        EXPECT_EQ(kit_detect_device(), found);
    }
}

TEST_F(KitTest, SetupScreenEscLeavesWithNoError) {
    kit::Options o = headless_options();
    o.sound = kit::SoundChoice::Setup;
    Rig rig(o);
    ASSERT_TRUE(kit_reset_config());
    ASSERT_FALSE(kit_detect_device());
    rig.machine->push_key({0x50, true}); // down
    rig.machine->push_key({27, false});
    EXPECT_FALSE(kit_setup_screen());
    // Leaving with Esc returns false just as a failure would; the error code of 0 is what tells
    // the two apart.
    EXPECT_EQ(kit_last_error(), 0);
    // No choice was accepted, so the kit still has nothing to start with.
    EXPECT_FALSE(kit_init());
}

TEST_F(KitTest, SetupScreenEnterAcceptsTheChoices) {
    kit::Options o = headless_options();
    o.sound = kit::SoundChoice::Setup;
    Rig rig(o);
    ASSERT_TRUE(kit_reset_config());
    ASSERT_FALSE(kit_detect_device());
    rig.machine->push_key({0x50, true}); // down to the mixing rate
    rig.machine->push_key({0x4D, true}); // right: 44100 -> 48000
    rig.machine->push_key({13, false});
    ASSERT_TRUE(kit_setup_screen());
    // The accepted rate already holds before init.
    EXPECT_EQ(rig.kit->mix_rate(), 48000);
    EXPECT_TRUE(kit_init());
}

TEST(SetupScreen, DrawsTheMenuAndMovesThroughIt) {
    // A text screen of 80 by 25 cells, each a character byte followed by an attribute byte.
    std::vector<uint8_t> screen(4000, 0);
    kit::SetupChoices choices;
    choices.devices = {"Speakers", kit::kSilentDeviceName};
    // 0 means that no key is waiting, and the screen must go on asking. The others: right on the
    // device line, down twice past the rate to the output mode, right, down to the quality, left,
    // and Enter.
    std::vector<int> keys = {0, 0x4D, 0, 0x50, 0, 0x50, 0, 0x4D, 0, 0x50, 0, 0x4B, 13};
    std::size_t next = 0;
    std::string first_screen;
    const bool accepted = kit::run_setup_screen(
        screen.data(),
        [&] {
            // The first key is asked for once the menu has been drawn, so this is the moment to
            // copy it. Only the even bytes are read, as these hold the characters.
            if (next == 0)
                for (int i = 0; i < 2000; ++i)
                    first_screen += static_cast<char>(screen[2 * i]);
            // Esc once the list is used up, so that a screen which overlooks Enter ends in a
            // failed check and not in an endless loop.
            return next < keys.size() ? keys[next++] : 27;
        },
        choices);
    EXPECT_TRUE(accepted);
    EXPECT_NE(first_screen.find("sound setup"), std::string::npos);
    EXPECT_NE(first_screen.find("Speakers"), std::string::npos);
    EXPECT_NE(first_screen.find("44100 Hz"), std::string::npos);
    EXPECT_EQ(choices.device, 1);     // right on the device line
    EXPECT_EQ(choices.stereo, false); // right on the output mode line
    EXPECT_EQ(choices.quality, 0);    // left on the quality line
    // The rate line was only passed over, so its value must be unchanged.
    EXPECT_EQ(choices.rate, 44100);
    EXPECT_EQ(screen[0], ' ');
    EXPECT_EQ(screen[1], 0x07); // cleared on the way out

    kit::SetupChoices kept = choices;
    // Moves the device and then leaves with Esc: the change must not reach the caller's choices.
    keys = {0, 0x4D, 27};
    next = 0;
    EXPECT_FALSE(kit::run_setup_screen(
        screen.data(), [&] { return keys[next++]; }, kept));
    EXPECT_EQ(kept.device, choices.device);
}

} // namespace
