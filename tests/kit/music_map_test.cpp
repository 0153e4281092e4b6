// The map of a module's first pass: each order's and each sync's time, by
// the samples played, and the pass's length.
#include <gtest/gtest.h>

#include "kit/errors.h"
#include "kit/module.h"
#include "kit_fixture.h"

namespace {

using namespace kit_test;

// Speed 6 at 125 BPM: a tick is 20 ms (882 samples at 44,100 Hz), a row
// 120 ms, a pattern of 16 rows 1,920 ms.
TEST(MusicMap, TimesEachOrderAndSyncOfTheFirstPass) {
    xm::Module m = base_module(2, 16, 2);
    put_sync(m, 0, 4, 1, 0x10);
    put_sync(m, 1, 8, 0, 0xF0);
    put_sync(m, 1, 8, 1, 0x72);
    TempDir dir;
    dir.write("map.xm", xm::write_xm(m));
    auto machine = make_machine(dir.path());
    std::unique_ptr<KitModule> module;
    ASSERT_EQ(kit::load_module(*machine, "map.xm", module, 44100), kit::kOk);
    ASSERT_TRUE(module->map);
    const kit::MusicMap& map = *module->map;
    EXPECT_EQ(map.length_ms, 3840);
    ASSERT_EQ(map.orders.size(), 2u);
    EXPECT_EQ(map.orders[0].ms, 0);
    EXPECT_EQ(map.orders[1].ms, 1920);
    struct Expected {
        int64_t ms;
        uint8_t byte;
        int order, row;
    };
    const Expected expected[] = {{480, 0x10, 0, 4}, {2880, 0xF0, 1, 8}, {2880, 0x72, 1, 8}};
    ASSERT_EQ(map.syncs.size(), std::size(expected));
    for (std::size_t i = 0; i < map.syncs.size(); i++) {
        EXPECT_EQ(map.syncs[i].ms, expected[i].ms) << i;
        EXPECT_EQ(map.syncs[i].byte, expected[i].byte) << i;
        EXPECT_EQ(map.syncs[i].order, expected[i].order) << i;
        EXPECT_EQ(map.syncs[i].row, expected[i].row) << i;
    }
    std::unique_ptr<KitModule> unmapped;
    ASSERT_EQ(kit::load_module(*machine, "map.xm", unmapped), kit::kOk);
    EXPECT_FALSE(unmapped->map) << "headless runs map nothing";
}

} // namespace
