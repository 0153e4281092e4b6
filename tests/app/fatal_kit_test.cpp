// fatal_kit_test.cpp: a fatal end after the music kit is initialised closes
// the kit before the program ends (its own process: the fatal end runs once).
#include <gtest/gtest.h>

#include "../kit/kit_fixture.h"

#include "audio/music.h"
#include "platform/fatal_end.h"
#include "platform/pc_host.h"

namespace {

TEST(FatalEnd, ClosesTheMusicKitOnceMusicStartupHasInitialisedIt) {
    kit_test::Rig rig;
    rig.write_module(kit_test::base_module(1));
    pc_bind(rig.machine.get());
    music_startup("dnb7.xm");
    ASSERT_NE(musicModule, nullptr);
    int status = -1;
    try {
        fatal_end("\nError..more than 100 modes", 0);
    } catch (const machine::ProgramEnd& end) {
        status = end.status;
    }
    EXPECT_EQ(status, 0);
    EXPECT_EQ(rig.machine->console_text(), "\nError..more than 100 modes");
    EXPECT_FALSE(kit_close()); // the fatal end has closed it already
    pc_bind(nullptr);
}

} // namespace
