// host_device_test.cpp: the device a host drives itself (the browser page's):
// what it says is heard from what the host reports, and the kit polled by the
// host, which releases a sync only when the host says its row is heard.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "kit/device_host.h"
#include "kit/player.h"
#include "kit_fixture.h"

namespace kit_test {
namespace {

// Each step renders frames through the feed (with the device open or not)
// or reports frames heard, then checks the heard frame of the open device.
TEST(HostDevice, HeardIsWhatTheHostReportsNeverPastWhatItWasGiven) {
    struct Step {
        enum { Open, Close, Render, Heard } what;
        uint64_t n;
        uint64_t expected; // the open device's heard frame after the step
    };
    const Step steps[] = {
        {Step::Open, 0, 0},       {Step::Heard, 0, 0},     {Step::Render, 100, 0},
        {Step::Heard, 50, 50},    {Step::Heard, 100, 100}, {Step::Heard, 150, 100},
        {Step::Render, 60, 150},  {Step::Heard, 130, 130}, {Step::Close, 0, 0},
        {Step::Render, 40, 0}, // no device: nothing rendered
        {Step::Open, 0, 160},  // the player has handed out 160 frames, the feed 160
        {Step::Heard, 160, 160},  {Step::Render, 20, 160}, {Step::Heard, 170, 170},
        {Step::Heard, 9999, 180},
    };
    auto feed = std::make_shared<kit::HostFeed>();
    kit::HostDevices set(feed, "Host");
    kit::Player player;
    std::unique_ptr<kit::OutputDevice> device;
    std::vector<int16_t> sound;
    int i = 0;
    for (const Step& s : steps) {
        const std::size_t before = sound.size();
        switch (s.what) {
        case Step::Open:
            device = set.open("", 44100, player);
            ASSERT_NE(device, nullptr);
            EXPECT_EQ(set.open("", 44100, player), nullptr) << "the feed has one device";
            break;
        case Step::Close:
            device.reset();
            break;
        case Step::Render:
            feed->render(s.n, sound);
            EXPECT_EQ(sound.size() - before, device ? 2 * s.n : 0) << "step " << i;
            break;
        case Step::Heard:
            feed->heard(s.n);
            break;
        }
        EXPECT_EQ(feed->open(), device != nullptr) << "step " << i;
        if (device) {
            EXPECT_EQ(device->heard_frame(), s.expected) << "step " << i;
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
        std::vector<std::string> names;
        const char* open_name;
        bool opens;
    } cases[] = {{true, {"Host"}, "", true},
                 {true, {"Host"}, "Host", true},
                 {true, {"Host"}, "Other", false},
                 {false, {}, "", false}};
    for (const auto& c : cases) {
        feed->set_available(c.available);
        EXPECT_EQ(set.up(), c.available);
        EXPECT_EQ(set.device_names(), c.names);
        EXPECT_EQ(set.device_count(), static_cast<int>(c.names.size()));
        EXPECT_EQ(set.open(c.open_name, 44100, player) != nullptr, c.opens) << c.open_name;
    }
}

std::vector<unsigned> heard_rows;

kit::Options polled_options(std::shared_ptr<kit::HostFeed> feed) {
    kit::Options o;
    o.refresh_millihz = 70000;
    o.devices = std::make_shared<kit::HostDevices>(feed, "Host");
    o.polled_by_host = true;
    return o;
}

// A row every 441 frames (speed 1 at 250 BPM, 44100 Hz), a sync on each:
// a poll releases the rows that begin before the frame the host reports
// heard, and no row whose sound it has not been given.
TEST(HostDevice, APolledKitReleasesASyncWhenItsRowIsHeard) {
    auto feed = std::make_shared<kit::HostFeed>();
    Rig rig(polled_options(feed));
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
    std::vector<int16_t> sound;
    feed->render(8 * 441, sound);
    const uint64_t frame = row_start_frame(1, 250);
    ASSERT_EQ(frame, 441u);
    const struct {
        uint64_t heard;
        std::size_t rows; // released by then
    } cases[] = {{0, 0}, {1, 1}, {441, 1}, {442, 2}, {3 * 441, 3}, {3 * 441 + 1, 4}, {99999, 8}};
    for (const auto& c : cases) {
        feed->heard(c.heard);
        rig.kit->poll();
        EXPECT_EQ(heard_rows.size(), c.rows) << "heard " << c.heard;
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
// kit still runs, polled.
TEST(HostDevice, TheSetupListsTheHostsDeviceAndTheSilentOne) {
    const struct {
        bool available;
        bool right; // to the next device on the list
        bool feed_open;
    } cases[] = {{true, false, true}, {true, true, false}, {false, false, false}};
    for (const auto& c : cases) {
        auto feed = std::make_shared<kit::HostFeed>();
        feed->set_available(c.available);
        kit::Options o = polled_options(feed);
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
        rig.kit->poll();
        EXPECT_TRUE(kit_close());
    }
}

} // namespace
} // namespace kit_test
