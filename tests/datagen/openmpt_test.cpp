// openmpt_test.cpp: a second, independent player reads the module the same
// way libxmp does.
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>
#include <xmp.h>

#include "datagen/datagen.h"

namespace {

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

} // namespace
