// whole_show_test.cpp: the whole show in this process, headless, on the
// generated data and the default card, driven by the host's own frame
// boundaries: Esc in the second act fades the show out and it ends normally,
// back in text mode with the picture's memory given back.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "host/driver.h"
#include "host/options.h"
#include "machine/card.h"
#include "machine/machine.h"

namespace {

TEST(WholeShow, EscInTheSecondActEndsInTextModeWithStatusZero) {
    if (!std::filesystem::exists(std::filesystem::path(AFTERGLOW_DATA_DIR) / "dnb7.xm"))
        GTEST_SKIP() << "no generated data folder at " << AFTERGLOW_DATA_DIR;
    const uint64_t esc_frame = 4000; // the sphere's section of the second act
    const host::Options options = host::parse_options(
        {"--headless", "--sound", "none", "--keys", std::to_string(esc_frame) + ":esc"});

    machine::ProfileResult profile = machine::load_card_profile("default", AFTERGLOW_CARDS_DIR);
    ASSERT_TRUE(profile.card) << profile.error;
    std::ostringstream console, errors;
    machine::Machine::Config config =
        host::machine_config(options, *profile.card, AFTERGLOW_DATA_DIR);
    config.console_mirror = &console;
    machine::Machine pc(config);
    kit::MusicKit kit(pc, host::kit_options(options, true, options.rate_millihz));
    host::BoundaryDriver driver(options, pc, kit, errors);
    ASSERT_NO_THROW(driver.prepare());
    int status;
    {
        host::ShowBinding binding(pc, kit, driver);
        status = host::run_show_main();
    }

    EXPECT_EQ(status, 0) << errors.str();
    EXPECT_EQ(errors.str(), "");
    // The closing fade's frames follow the Esc, then no boundary more.
    EXPECT_GT(pc.boundaries(), esc_frame + 30);
    EXPECT_LT(pc.boundaries(), esc_frame + 40);
    EXPECT_EQ(pc.display_mode().name(), "text");
    // Text mode 3 was set afresh: every cell blank on light grey over black.
    const uint8_t* cells =
        pc.linear_pointer(machine::kTextScreenAddress, machine::kTextScreenBytes);
    ASSERT_NE(cells, nullptr);
    int written = 0;
    for (int i = 0; i < 80 * 25; i++)
        if (cells[2 * i] != ' ' || cells[2 * i + 1] != 0x07)
            written++;
    EXPECT_EQ(written, 0);
}

} // namespace
