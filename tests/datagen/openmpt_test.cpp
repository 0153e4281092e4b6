// openmpt_test.cpp: a second, independent player reads the module the same
// way libxmp does.
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>
#include <xmp.h>

#include <vector>

#include "datagen/datagen.h"
#include "tests/datagen/module_pass.h"

namespace {

using datagen_test::Pass;
using datagen_test::RATE;

TEST(Module, LibopenmptAndLibxmpAgreeOnTheLength) {
    const datagen::Bytes bytes = datagen::make_module();
    // The null arguments leave out the log and error callbacks and the initial settings, so a
    // module that fails to load shows up only as a null handle, and the assertion below stops the
    // test before that is used.
    openmpt_module* mod = openmpt_module_create_from_memory2(
        bytes.data(), bytes.size(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(mod, nullptr);
    const double openmpt_seconds = openmpt_module_get_duration_seconds(mod);
    EXPECT_EQ(openmpt_module_get_num_orders(mod), datagen::music_order_count());
    EXPECT_EQ(openmpt_module_get_num_channels(mod), 16);
    EXPECT_EQ(openmpt_module_get_num_instruments(mod), 12);
    openmpt_module_destroy(mod);

    xmp_context c = xmp_create_context();
    ASSERT_EQ(xmp_load_module_from_memory(c, bytes.data(), static_cast<long>(bytes.size())), 0);
    xmp_module_info info;
    xmp_get_module_info(c, &info);
    // libxmp gives the length in milliseconds, so 185500 becomes 185.5 seconds; dividing by 1000.0
    // keeps the fraction.
    const double xmp_seconds = info.seq_data[0].duration / 1000.0;
    xmp_release_module(c);
    xmp_free_context(c);

    // The allowance is one percent of libxmp's length, so 200 seconds may differ by 2.
    EXPECT_NEAR(openmpt_seconds, xmp_seconds, xmp_seconds * 0.01);
    EXPECT_GE(openmpt_seconds, datagen::MUSIC_MIN_SECONDS);
    EXPECT_LE(openmpt_seconds, datagen::MUSIC_MAX_SECONDS);
}

// Small blocks: a row change is seen within a block of where it is.
constexpr int BLOCK = 16;

Pass play_with_libopenmpt(const datagen::Bytes& bytes) {
    Pass pass;
    openmpt_module* mod = openmpt_module_create_from_memory2(
        bytes.data(), bytes.size(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(mod, nullptr);
    if (!mod)
        return pass;
    std::vector<int16_t> block(2 * BLOCK);
    long at = 0;
    for (;;) {
        const int order = openmpt_module_get_current_order(mod);
        const int row = openmpt_module_get_current_row(mod);
        const std::size_t count =
            openmpt_module_read_interleaved_stereo(mod, RATE, BLOCK, block.data());
        if (count == 0)
            break;
        pass.row_start.emplace(std::make_pair(order, row), at);
        pass.add(order, block.data(), static_cast<long>(count));
        at += static_cast<long>(count);
    }
    openmpt_module_destroy(mod);
    return pass;
}

// The two players walk the same rows in the same order, each row starting at
// the same sample (as closely as the blocks read show), and hear the same
// arrangement: every order's level, against the song's own, within a
// decibel, so the global volume, the filtered drum samples and the volumes
// mean the same to both.
TEST(Module, LibopenmptAndLibxmpPlayTheSameRowsAtTheSameTimesAndLevels) {
    const datagen::Bytes bytes = datagen::make_module();
    const Pass xmp = datagen_test::play_with_libxmp(bytes);
    const Pass mpt = play_with_libopenmpt(bytes);
    ASSERT_EQ(xmp.row_start.size(), static_cast<std::size_t>(datagen::music_order_count() * 64));
    ASSERT_EQ(mpt.row_start.size(), xmp.row_start.size());
    long worst = 0;
    for (const auto& [place, at] : xmp.row_start) {
        const auto other = mpt.row_start.find(place);
        ASSERT_NE(other, mpt.row_start.end()) << "order " << place.first << " row " << place.second;
        worst = std::max(worst, std::abs(other->second - at));
    }
    EXPECT_LE(worst, BLOCK) << worst << " samples apart at worst";
    // The players mix at their own master levels: compare each order's level
    // to the song's mean level in the same player.
    const int orders = datagen::music_order_count();
    double offset = 0.0;
    for (int order = 0; order < orders; ++order)
        offset += (mpt.decibels(order) - xmp.decibels(order)) / orders;
    for (int order = 0; order < orders; ++order)
        EXPECT_NEAR(mpt.decibels(order) - offset, xmp.decibels(order), 1.0) << "order " << order;
}

} // namespace
