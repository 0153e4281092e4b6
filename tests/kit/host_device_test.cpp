// host_device_test.cpp: the device a host drives itself (the browser page's):
// the heard point it gives from what the host reports, the set over it, and
// the kit polled by the host, which releases a sync only when the host's
// report says its row is heard, and tells once how it falls back.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/device_host.h"
#include "kit/player.h"
#include "kit_fixture.h"

namespace kit_test {
namespace {

int64_t steady_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr int64_t kHour = 3600LL * 1000000000;

// Each step renders frames through the feed (with the device open or not)
// or reports a frame heard at a time, then checks the open device's heard
// point: the host's report, limited to the frames the host was given.
TEST(HostDevice, HeardPointIsTheHostsReportLimitedToWhatItWasGiven) {
    struct Step {
        enum { Open, Close, Render, Heard } what;
        uint64_t n;
        int64_t at_ns;
        std::optional<kit::HeardPoint> expected;
    };
    using P = kit::HeardPoint;
    const Step steps[] = {
        {Step::Open, 0, 0, std::nullopt}, // no report yet
        {Step::Render, 100, 0, std::nullopt},
        {Step::Heard, 50, 1000, P{50, 1000, 100}},
        {Step::Render, 60, 0, P{50, 1000, 160}},
        {Step::Heard, 130, 2000, P{130, 2000, 160}},
        {Step::Close, 0, 0, std::nullopt},
        {Step::Render, 40, 0, std::nullopt}, // no device: nothing rendered
        {Step::Heard, 10, 3000, std::nullopt},
        {Step::Open, 0, 0, std::nullopt}, // a report before the open is not the device's
        {Step::Render, 20, 0, std::nullopt},
        {Step::Heard, 170, 4000, P{170, 4000, 180}},
        {Step::Heard, 9999, 5000, P{9999, 5000, 180}},
    };
    auto feed = std::make_shared<kit::HostFeed>();
    kit::HostDevices set(feed, "Host");
    kit::Player player;
    std::unique_ptr<kit::OutputDevice> device;
    std::vector<int16_t> sound;
    int i = 0;
    for (const Step& s : steps) {
        const std::size_t before = sound.size();
        std::string why;
        switch (s.what) {
        case Step::Open:
            device = set.open("", 44100, player, nullptr, why);
            ASSERT_NE(device, nullptr);
            EXPECT_EQ(set.open("", 44100, player, nullptr, why), nullptr) << "one device a feed";
            EXPECT_EQ(why, "Host would not open");
            break;
        case Step::Close:
            device.reset();
            break;
        case Step::Render:
            feed->render(s.n, sound);
            EXPECT_EQ(sound.size() - before, device ? 2 * s.n : 0) << "step " << i;
            break;
        case Step::Heard:
            feed->heard(s.n, s.at_ns);
            break;
        }
        EXPECT_EQ(feed->open(), device != nullptr) << "step " << i;
        if (device) {
            const std::optional<kit::HeardPoint> point = device->heard_point();
            ASSERT_EQ(point.has_value(), s.expected.has_value()) << "step " << i;
            if (point) {
                EXPECT_EQ(point->frame, s.expected->frame) << "step " << i;
                EXPECT_EQ(point->at_ns, s.expected->at_ns) << "step " << i;
                EXPECT_EQ(point->limit, s.expected->limit) << "step " << i;
            }
        }
        ++i;
    }
}

TEST(HostDevice, TheSetListsItsOneDeviceOnlyWhileTheHostHasSound) {
    auto feed = std::make_shared<kit::HostFeed>();
    kit::HostDevices set(feed, "Host");
    kit::Player player;
    const struct {
        bool available;
        std::vector<std::string> entries;
        const char* open_entry;
        bool opens;
    } cases[] = {{true, {"Host"}, "", true},
                 {true, {"Host"}, "Host", true},
                 {true, {"Host"}, "Other", false},
                 {false, {}, "", false}};
    for (const auto& c : cases) {
        feed->set_available(c.available);
        EXPECT_EQ(set.missing().empty(), c.available);
        EXPECT_EQ(set.setup_entries(), c.entries);
        std::string why;
        EXPECT_EQ(set.open(c.open_entry, 44100, player, nullptr, why) != nullptr, c.opens)
            << c.open_entry;
        EXPECT_EQ(why.empty(), c.opens) << c.open_entry;
    }
}

std::vector<unsigned> heard_rows;

kit::Options polled_options(const std::vector<std::shared_ptr<kit::HostFeed>>& feeds,
                            std::vector<std::string>* told = nullptr) {
    kit::Options o;
    o.refresh_millihz = 70000;
    for (std::size_t i = 0; i < feeds.size(); ++i)
        o.devices.push_back(
            std::make_shared<kit::HostDevices>(feeds[i], "Host " + std::to_string(i + 1)));
    o.polled_by_host = true;
    if (told)
        o.tell = [told](const std::string& line) { told->push_back(line); };
    return o;
}

// A row every 441 frames (speed 1 at 250 BPM, 44100 Hz), a sync on each. The
// host reports either that the first frame it was given was heard an hour
// ago (all it was given is heard by now) or that the last frame it was
// given is heard an hour from now (none of it yet): a poll releases the rows
// that begin before the frames heard, never a row whose sound the host has
// not been given.
TEST(HostDevice, APolledKitReleasesASyncWhenItsRowIsHeard) {
    auto feed = std::make_shared<kit::HostFeed>();
    Rig rig(polled_options({feed}));
    xm::Module m = base_module(1, 16, 1, 1, 250);
    for (int r = 0; r < 16; ++r)
        put_sync(m, 0, r, 0, static_cast<uint8_t>(r));
    rig.write_module(m);
    KitModule* module = rig.open();
    ASSERT_NE(module, nullptr);
    ASSERT_TRUE(feed->open());
    const unsigned handle = kit_play_module(module, true);
    heard_rows.clear();
    ASSERT_TRUE(kit_set_sync_routine(
        handle, [](unsigned param, unsigned, unsigned) { heard_rows.push_back(param); }));
    ASSERT_EQ(row_start_frame(1, 250), 441u);
    const struct {
        uint64_t given;   // frames rendered by then
        bool heard;       // all of them heard by now, or none yet
        std::size_t rows; // released by then
    } cases[] = {{0, true, 0},        {1, false, 0},     {1, true, 1},       {441, true, 1},
                 {442, false, 1},     {442, true, 2},    {3 * 441, true, 3}, {3 * 441 + 1, true, 4},
                 {8 * 441, false, 4}, {8 * 441, true, 8}};
    uint64_t given = 0;
    std::vector<int16_t> sound;
    for (const auto& c : cases) {
        feed->render(c.given - given, sound);
        given = c.given;
        const int64_t now = steady_now_ns();
        if (c.heard)
            feed->heard(0, now - kHour);
        else
            feed->heard(given > 0 ? given - 1 : 0, now + kHour);
        EXPECT_TRUE(rig.kit->poll().has_value());
        EXPECT_EQ(heard_rows.size(), c.rows) << "given " << c.given << " heard " << c.heard;
    }
    for (std::size_t r = 0; r < heard_rows.size(); ++r)
        EXPECT_EQ(heard_rows[r], r);
    EXPECT_EQ(rig.kit->take_delivered_syncs().size(), heard_rows.size());
    EXPECT_TRUE(kit_set_sync_routine(handle, nullptr));
    EXPECT_TRUE(kit_stop_module(handle));
    EXPECT_TRUE(kit_close());
    EXPECT_FALSE(feed->open());
}

// The sound setup lists the host's device, then the silent one; with the
// silent one chosen, or no sound in the host, the feed stays closed and the
// kit still runs, polled (its turn pumps the silent device).
TEST(HostDevice, TheSetupListsTheHostsDeviceAndTheSilentOne) {
    const struct {
        bool available;
        bool right; // to the next device on the list
        bool feed_open;
    } cases[] = {{true, false, true}, {true, true, false}, {false, false, false}};
    for (const auto& c : cases) {
        auto feed = std::make_shared<kit::HostFeed>();
        feed->set_available(c.available);
        kit::Options o = polled_options({feed});
        o.sound = kit::SoundChoice::Setup;
        Rig rig(o);
        ASSERT_TRUE(kit_reset_config());
        ASSERT_FALSE(kit_detect_device());
        if (c.right)
            rig.machine->push_key({0x4D, true});
        rig.machine->push_key({13, false});
        ASSERT_TRUE(kit_setup_screen());
        ASSERT_TRUE(kit_init());
        EXPECT_EQ(feed->open(), c.feed_open) << c.available << c.right;
        EXPECT_TRUE(rig.kit->poll().has_value());
        EXPECT_TRUE(kit_close());
        EXPECT_FALSE(rig.kit->poll().has_value()) << "closed: no device to poll";
    }
}

// --sound auto over the host's sets in order: the first that can play, told
// once when it passed over any; silent, told why, when none can.
TEST(HostDevice, AutoTakesTheFirstSetThatCanPlayAndSaysWhyOnce) {
    const struct {
        bool first, second; // each host has sound
        int open;           // the set playing: 1, 2, or 0 for silent
        std::vector<std::string> told;
    } cases[] = {
        {true, true, 1, {}},
        {true, false, 1, {}},
        {false, true, 2, {"Host 1 is not available: playing through Host 2"}},
        {false,
         false,
         0,
         {"Host 1 is not available, and Host 2 is not available: the show plays silent"}},
    };
    for (const auto& c : cases) {
        auto first = std::make_shared<kit::HostFeed>(), second = std::make_shared<kit::HostFeed>();
        first->set_available(c.first);
        second->set_available(c.second);
        std::vector<std::string> told;
        Rig rig(polled_options({first, second}, &told));
        rig.write_module(base_module());
        ASSERT_NE(rig.open(), nullptr);
        EXPECT_EQ(first->open(), c.open == 1);
        EXPECT_EQ(second->open(), c.open == 2);
        EXPECT_TRUE(rig.kit->poll().has_value());
        EXPECT_EQ(told, c.told) << c.first << c.second;
        EXPECT_TRUE(kit_close());
    }
}

} // namespace
} // namespace kit_test
