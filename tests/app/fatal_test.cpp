// fatal_test.cpp: the show's one fatal end on the emulated PC.
#include <gtest/gtest.h>

#include "machine/machine.h"
#include "platform/fatal_end.h"
#include "platform/pc_host.h"

namespace {

int end_status(const char* message, int status) {
    try {
        fatal_end(message, status);
    } catch (const machine::ProgramEnd& end) {
        return end.status;
    }
    return -1;
}

TEST(FatalEnd, PrintsOnceEndsWithTheStatusAndIsSafeToReenter) {
    machine::Machine::Config config;
    machine::ProfileResult card = machine::load_card_profile("default", AFTERGLOW_CARDS_DIR);
    ASSERT_TRUE(card.card) << card.error;
    config.card = *card.card;
    machine::Machine pc(config);
    pc_bind(&pc);
    EXPECT_EQ(end_status("\nMissing file rom1474.raw", 7), 7);
    EXPECT_EQ(pc.console_text(), "\nMissing file rom1474.raw");
    // a fatal end while one is under way only ends the program, with its status
    EXPECT_EQ(end_status("\nagain", 0), 0);
    EXPECT_EQ(pc.console_text(), "\nMissing file rom1474.raw");
    pc_bind(nullptr);
}

} // namespace
