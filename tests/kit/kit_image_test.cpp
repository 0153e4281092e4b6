// kit_image_test.cpp: the kit's state saved at a frame boundary in virtual
// time and restored in place (a seek): headless and from a window's real
// time, the sound, the syncs, the timer calls and the music's position after
// the restore those of the unbroken run; and the restores refused.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "datagen/datagen.h"
#include "kit/device_set.h"
#include "kit_fixture.h"

namespace {

using namespace kit_test;

struct Routed {
    unsigned param, position, row;
    bool operator==(const Routed&) const = default;
};
std::vector<Routed> routed; // the sync routine's calls
uint64_t ticks = 0;         // the timer routine's

void on_sync(unsigned param, unsigned position, unsigned row) {
    routed.push_back({param, position, row});
}
void on_tick() {
    ++ticks;
}

// What the host sees of one frame boundary.
struct Step {
    std::vector<int16_t> audio;
    std::vector<uint8_t> syncs;
    std::vector<Routed> routed;
    uint64_t timer_calls = 0, ticks = 0; // the kit's count; the routine's calls in the step
    int order = 0, pattern = 0, row = 0, time_ms = 0, loops = 0;
};

// The fields where `a` and `b` differ, named; empty when none does.
std::string differences(const Step& a, const Step& b) {
    std::string out;
    const auto note = [&](bool same, const char* what) {
        if (!same)
            out += std::string(out.empty() ? "" : ", ") + what;
    };
    note(a.audio == b.audio, "audio");
    note(a.syncs == b.syncs, "syncs delivered");
    note(a.routed == b.routed, "sync routine calls");
    note(a.timer_calls == b.timer_calls && a.ticks == b.ticks, "timer calls");
    note(a.order == b.order && a.pattern == b.pattern && a.row == b.row && a.time_ms == b.time_ms &&
             a.loops == b.loops,
         "music position");
    return out;
}

Step advance(kit::MusicKit& kit, uint64_t boundary) {
    const uint64_t ticks_before = ticks;
    kit.advance_virtual(boundary);
    Step s;
    s.audio = kit.take_rendered_audio();
    s.syncs = kit.take_delivered_syncs();
    s.routed = std::exchange(routed, {});
    s.timer_calls = kit.timer_calls();
    s.ticks = ticks - ticks_before;
    const kit::MusicPosition p = kit.music_position();
    s.order = p.order;
    s.pattern = p.pattern;
    s.row = p.row;
    s.time_ms = p.time_ms;
    s.loops = p.loops;
    return s;
}

// The boundaries after `from` up to `to`, each as `recorded` holds it.
void expect_as_recorded(kit::MusicKit& kit, uint64_t from, uint64_t to,
                        const std::map<uint64_t, Step>& recorded, const std::string& what) {
    for (uint64_t b = from + 1; b <= to; ++b) {
        const std::string diff = differences(advance(kit, b), recorded.at(b));
        ASSERT_TRUE(diff.empty()) << what << ": boundary " << b << " differs in " << diff;
    }
}

class KitImageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        routed.clear();
        ticks = 0;
    }
    // The show's module (mixed: not unheard) loaded, the timer at 70 Hz
    // display paced, playing with looping and the sync routine.
    KitModule* start(Rig& rig) {
        rig.dir.write("dnb7.xm", datagen::make_module());
        KitModule* module = rig.open();
        EXPECT_NE(module, nullptr) << kit_error_message(kit_last_error());
        if (!module)
            return nullptr;
        EXPECT_TRUE(kit_install_timers(70000, true, on_tick, nullptr, nullptr));
        const unsigned handle = kit_play_module(module, true);
        EXPECT_NE(handle, 0u);
        EXPECT_TRUE(kit_set_sync_routine(handle, on_sync));
        return module;
    }
    std::map<uint64_t, Step> record(kit::MusicKit& kit, uint64_t from, uint64_t to) {
        std::map<uint64_t, Step> steps;
        for (uint64_t b = from + 1; b <= to; ++b)
            steps[b] = advance(kit, b);
        return steps;
    }
};

// Headless: images at two boundaries of one run; restored back
// (the module started anew and played through) and forward (played on from
// an earlier point of the same start), each run on as the unbroken run went.
TEST_F(KitImageTest, HeadlessRestoresRunOnAsTheUnbrokenRun) {
    Rig rig;
    ASSERT_NE(start(rig), nullptr);
    // Into the first drop (order 5 on), where the syncs come thick.
    constexpr uint64_t kFirst = 1800, kSecond = 2100, kEnd = 2400;
    kit::KitImage first, second;
    record(*rig.kit, 0, kFirst);
    ASSERT_TRUE(rig.kit->save(first));
    std::map<uint64_t, Step> recorded = record(*rig.kit, kFirst, kSecond);
    ASSERT_TRUE(rig.kit->save(second));
    recorded.merge(record(*rig.kit, kSecond, kEnd));
    std::size_t sync_bytes = 0;
    for (const auto& [b, step] : recorded) {
        ASSERT_FALSE(step.audio.empty()) << b;
        sync_bytes += step.syncs.size();
    }
    ASSERT_GE(sync_bytes, 5u); // the stretch has syncs to get right

    struct Leg {
        const char* what;
        const kit::KitImage& image;
        uint64_t saved_at, run_to;
    };
    const Leg legs[] = {
        {"back from the end to the first", first, kFirst, kEnd},
        {"back from the end to the first, part way", first, kFirst, kFirst + 50},
        {"forward to the second", second, kSecond, kEnd},
        {"back from the end to the second", second, kSecond, kSecond + 50},
    };
    for (const Leg& leg : legs) {
        ASSERT_TRUE(rig.kit->restore(leg.image)) << leg.what;
        expect_as_recorded(*rig.kit, leg.saved_at, leg.run_to, recorded, leg.what);
    }
}

// A window's replay on the silent device: saved during the replay, then
// restored from real time (playing, or paused), the kit replays as the
// first replay did from there, and goes real time again.
TEST_F(KitImageTest, AWindowRestoresFromRealTimeIntoAReplay) {
    kit::Options o;
    o.sound = kit::SoundChoice::None;
    o.refresh_millihz = 70000;
    o.virtual_until = 400;
    o.polled_by_host = true; // no thread: the test takes the kit thread's turns
    Rig rig(o);
    ASSERT_NE(start(rig), nullptr);
    const Step saved = record(*rig.kit, 0, 300).at(300);
    kit::KitImage at300;
    ASSERT_TRUE(rig.kit->save(at300));
    const std::map<uint64_t, Step> recorded = record(*rig.kit, 300, 400);
    for (const bool paused : {false, true}) {
        rig.kit->go_real_time();
        kit::KitImage real_time;
        EXPECT_FALSE(rig.kit->save(real_time)) << "real time is no time to save";
        EXPECT_TRUE(real_time.empty());
        for (int i = 0; i < 5; ++i) { // the silent device takes the sound by the clock
            ASSERT_TRUE(rig.kit->poll().has_value());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // 20 ms and more of real time: a timer call (every 14.3 ms) or more
        EXPECT_GT(rig.kit->timer_calls(), recorded.at(400).timer_calls);
        if (paused) {
            rig.kit->set_paused(true);
            rig.kit->poll();
        }
        ASSERT_TRUE(rig.kit->restore(at300)) << "paused " << paused;
        EXPECT_FALSE(rig.kit->poll().has_value()) << "virtual time again";
        const kit::MusicPosition p = rig.kit->music_position();
        EXPECT_EQ(p.order, saved.order);
        EXPECT_EQ(p.row, saved.row);
        EXPECT_EQ(rig.kit->timer_calls(), saved.timer_calls);
        expect_as_recorded(*rig.kit, 300, 400, recorded,
                           paused ? "from a pause" : "from real time");
    }
    rig.kit->go_real_time();
    EXPECT_TRUE(rig.kit->poll().has_value());
    EXPECT_TRUE(kit_close());
}

// A set whose devices open held, counting what becomes of them.
struct HeldCount {
    int opened = 0, released = 0, closed = 0;
};
class CountedDevice : public kit::OutputDevice {
  public:
    explicit CountedDevice(HeldCount& count) : count_(count) { ++count_.opened; }
    ~CountedDevice() override { ++count_.closed; }
    std::optional<kit::HeardPoint> heard_point() const override { return std::nullopt; }
    void release() override { ++count_.released; }

  private:
    HeldCount& count_;
};
class HeldSet : public kit::DeviceSet {
  public:
    HeldCount count;
    kit::SoundChoice choice() const override { return kit::SoundChoice::Auto; }
    std::string missing() override { return {}; }
    std::vector<std::string> setup_entries() override { return {"held"}; }
    std::unique_ptr<kit::OutputDevice> open(const std::string&, int, kit::Player&, kit::FilledHook,
                                            std::string& why) override {
        why = "only held";
        return nullptr;
    }
    std::unique_ptr<kit::OutputDevice> open_held(const std::string&, int, kit::Player&,
                                                 kit::FilledHook, std::string&) override {
        return std::make_unique<CountedDevice>(count);
    }
    std::string playing_through() const override { return "playing through held"; }
};

// A restore into a replay holds the real device silent as init does: the
// one held for the replay going on is kept; after real time, the device
// played is closed and another is opened held.
TEST_F(KitImageTest, TheReplaysDeviceIsHeldAgainAfterARestore) {
    auto set = std::make_shared<HeldSet>();
    kit::Options o;
    o.refresh_millihz = 70000;
    o.virtual_until = 200;
    o.polled_by_host = true;
    o.devices = {set};
    Rig rig(o);
    ASSERT_NE(start(rig), nullptr);
    record(*rig.kit, 0, 100);
    kit::KitImage image;
    ASSERT_TRUE(rig.kit->save(image));
    const HeldCount& count = set->count;
    EXPECT_EQ(count.opened, 1);
    record(*rig.kit, 100, 150);
    ASSERT_TRUE(rig.kit->restore(image));
    EXPECT_EQ(count.opened, 1) << "the replay's held device kept";
    EXPECT_EQ(count.closed, 0);
    record(*rig.kit, 100, 200);
    rig.kit->go_real_time();
    EXPECT_EQ(count.released, 1);
    EXPECT_EQ(count.closed, 0) << "the held device plays";
    ASSERT_TRUE(rig.kit->restore(image));
    EXPECT_EQ(count.closed, 1);
    EXPECT_EQ(count.opened, 2) << "held again for the replay";
    EXPECT_EQ(count.released, 1);
    EXPECT_TRUE(kit_close());
    EXPECT_EQ(count.closed, 2);
}

// A module the image holds freed since (or freed and another loaded, maybe
// at its address): no restore, and the run goes on untouched; a successful
// restore frees the modules loaded after the save.
TEST_F(KitImageTest, RestoreRefusesAnImageWhoseModuleWasFreed) {
    for (const bool load_again : {false, true}) {
        SetUp();
        Rig rig;
        rig.dir.write("other.xm", xm::write_xm(base_module(1)));
        ASSERT_NE(start(rig), nullptr);
        KitModule* other = kit_load_module("other.xm");
        ASSERT_NE(other, nullptr);
        kit::KitImage none, image;
        EXPECT_FALSE(rig.kit->restore(none));
        record(*rig.kit, 0, 100);
        ASSERT_TRUE(rig.kit->save(image));
        KitModule* later = kit_load_module("other.xm");
        ASSERT_NE(later, nullptr);
        const std::map<uint64_t, Step> recorded = record(*rig.kit, 100, 150);
        ASSERT_TRUE(rig.kit->restore(image));
        EXPECT_FALSE(kit_free_module(later)) << "freed by the restore";
        expect_as_recorded(*rig.kit, 100, 120, recorded, "restored");

        ASSERT_TRUE(kit_free_module(other));
        KitModule* again = load_again ? kit_load_module("other.xm") : nullptr;
        EXPECT_FALSE(rig.kit->restore(image)) << "load again " << load_again;
        expect_as_recorded(*rig.kit, 120, 150, recorded, "refused");
        if (again) {
            EXPECT_TRUE(kit_free_module(again)) << "kept by the refusal";
        }
        EXPECT_TRUE(kit_close());
    }
}

// An image from before init (a run's first boundary, in real time too):
// restored from a kit that plays in real time, the kit is closed as the show
// closes it, its module gone, and from there the show's calls replay as
// the first run went, in virtual time.
TEST_F(KitImageTest, AnImageFromBeforeInitReplaysFromThere) {
    kit::Options o;
    o.sound = kit::SoundChoice::None;
    o.refresh_millihz = 70000;
    o.polled_by_host = true; // real time from the start, as a window's first run
    Rig rig(o);
    rig.kit->advance_virtual(1);
    kit::KitImage before_init;
    ASSERT_TRUE(rig.kit->save(before_init));
    KitModule* first = start(rig);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(rig.kit->poll().has_value()) << "real time";
    ASSERT_TRUE(rig.kit->restore(before_init));
    EXPECT_FALSE(kit_free_module(first)) << "closed with the kit";
    EXPECT_EQ(rig.kit->music_position().order, -1);
    // The show opens the kit again: a replay now, in virtual time.
    ASSERT_NE(start(rig), nullptr);
    EXPECT_FALSE(rig.kit->poll().has_value()) << "virtual time";
    routed.clear(); // what real time delivered
    const std::map<uint64_t, Step> replayed = record(*rig.kit, 1, 300);

    // The same calls on a kit made for a replay from the start give the same.
    routed.clear();
    ticks = 0;
    kit::Options replay = o;
    replay.virtual_until = 1000;
    Rig fresh(replay);
    fresh.kit->advance_virtual(1);
    ASSERT_NE(start(fresh), nullptr);
    expect_as_recorded(*fresh.kit, 1, 300, replayed, "from before init");
    EXPECT_TRUE(kit_close());
}

} // namespace
