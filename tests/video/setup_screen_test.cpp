// setup_screen_test.cpp: the setup screen on the emulated PC, checked cell
// by cell against golden screens (tests/video/setup_screens/*.screen), and
// its keys and ends. AFTERGLOW_UPDATE_GOLDEN=1 rewrites the golden screens
// from what the show draws.
#include "tests/video/golden_screen.h"
#include "tests/video/on_machine.h"

namespace {

using namespace on_machine;
using golden_screen::expect_screen;

// ---- the screens

struct ScreenCase {
    // Names the golden file and also becomes the test's name suffix, so it must be unique and hold
    // just letters, digits and underscores, as GoogleTest requires.
    const char* golden;
    const char* card;
    // The downs are queued before the ups, so the ups start from wherever the downs left the
    // cursor and the list.
    int downs, ups; // keys pressed before the screen is looked at
    int entries;    // modeCount
    const char* what;
};

// OnMachine already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class SetupScreen : public OnMachine, public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(SetupScreen, MatchesTheGoldenScreen) {
    const ScreenCase& c = GetParam();
    // start has to come first, because keys pushes into the machine that start creates.
    start(c.card);
    keys(c.downs, kDown);
    keys(c.ups, kUp);
    Cells seen = menu_screen();
    EXPECT_EQ(modeCount, c.entries);
    expect_screen(seen, c.golden, c.what);
    // 30 new lines went to the console before the screen was painted
    EXPECT_EQ(pc->console_text(), std::string(30, '\n'));
}

// Entries count from 0 and 16 fit in the box. After 20 downs the cursor is on 20 and the list
// begins at 20 - 15 = 5; 17 ups take the cursor to 3, which pulls the list's start up to 3. 60
// downs stop at 39, with 24 at the top.
const ScreenCase kScreens[] = {
    {"wide_start", "wide", 0, 0, 40,
     "wide: 40 entries, the first 16 shown, the cursor on the first"},
    {"wide_20_downs", "wide", 20, 0, 40,
     "wide after 20 downs: entries 5 to 20, the cursor on the last row"},
    {"wide_60_downs", "wide", 60, 0, 40,
     "wide after 60 downs: the last 16 entries, the cursor on the last"},
    {"wide_20_downs_17_ups", "wide", 20, 17, 40,
     "wide after 20 downs and 17 ups: the cursor back on the first row, entries 3 to 18"},
    {"nolfb_start", "nolfb", 0, 0, 15, "nolfb: 15 entries, the box shrunk to hold them"},
    {"vgaonly_start", "vgaonly", 0, 0, 1, "vgaonly: the VGA entry alone"},
    {"novesa_start", "novesa", 0, 0, 1,
     "novesa: no VESA BIOS, the VGA entry alone and a card row that says so"},
};

INSTANTIATE_TEST_SUITE_P(Golden, SetupScreen, ::testing::ValuesIn(kScreens),
                         [](const ::testing::TestParamInfo<ScreenCase>& info) {
                             return std::string(info.param.golden);
                         });

TEST_F(OnMachine, UpOnTheFirstEntryAndOtherKeysChangeNothing) {
    start("wide");
    // Comparing with the same golden screen as the untouched menu shows that up does not wrap to
    // the last entry and that unknown keys neither move nor end the menu.
    keys({kUp, machine::Key{'a', false}, machine::Key{59, true}, machine::Key{' ', false}, kUp});
    expect_screen(menu_screen(), "wide_start",
                  "wide: 40 entries, the first 16 shown, the cursor on the first");
}

TEST_F(OnMachine, ThreeVesaModesMakeFourEntriesAndTheCursorStopsOnTheFourth) {
    machine::ProfileResult card =
        machine::parse_card_profile("vbe 2.0\noem Three\nmemory 1024\nlfb 0xE0000000\n"
                                    "mode 0x101 640 480 8\n"
                                    "mode 0x111 640 480 16\n"
                                    "mode 0x112 640 480 24\n",
                                    "three");
    // Must be an ASSERT: the next line dereferences the profile, which is empty when parsing
    // failed.
    ASSERT_TRUE(card.card) << card.error;
    start(*card.card);
    keys(10, kDown);
    Cells seen = menu_screen();
    ASSERT_EQ(modeCount, 4);
    expect_screen(seen, "three_10_downs",
                  "three VESA modes and the VGA entry, after 10 downs: the cursor on the fourth");
}

TEST_F(OnMachine, TwentyDownsOnFortyEntriesAndEnterGivesEntryTwenty) {
    start("wide");
    keys(20, kDown);
    // Enter ends the menu before the queue runs dry, so the boundary handler never throws
    // NoKeyLeft and the call can return 1.
    keys({kEnter});
    ASSERT_EQ(menu_select_mode(640, 480, 29, &chosenMode), 1);
    EXPECT_EQ(chosenMode.modeNumber, 0x173) << "entry 20: the 20th mode the card lists that suits";
    EXPECT_STREQ(chosenMode.description, " 400 x  300 x32-bpp, f0000000, Direct 15/16/24/32 bit");
}

TEST_F(OnMachine, EnterOnTheNoVesaCardTakesTheVgaMode) {
    start("novesa");
    keys({kEnter});
    ASSERT_EQ(menu_select_mode(640, 480, 29, &chosenMode), 1);
    EXPECT_EQ(chosenMode.isMode13h, 1);
    EXPECT_EQ(chosenMode.modeNumber, 0x13);
    // 0xA0000 is the fixed address of VGA graphics memory, so this mode needs no linear frame
    // buffer from the card.
    EXPECT_EQ(chosenMode.frameBuffer, 0xA0000u) << "nothing is mapped";
}

TEST_F(OnMachine, EscClearsTheScreenAndSaysSo) {
    start("nolfb");
    keys({kDown, kEsc});
    EXPECT_EQ(menu_select_mode(640, 480, 29, &chosenMode), -1);
    // Still zero from the reset in start: leaving with Esc does not store the entry under the
    // cursor.
    EXPECT_EQ(chosenMode.xResolution, 0);
    std::string console = pc->console_text();
    EXPECT_EQ(console, std::string(30, '\n') + "\nAaaarrrgggghhh...ESC !!!!!\n");
    // the screen is cleared to grey on black; the console's teletype then
    // writes the message into it
    std::string shown;
    // Spaces are skipped, so the blank between ESC and the exclamation marks is missing from the
    // expected text below. The attribute check covers each cell, the message's own included.
    for (uint16_t c : text_cells()) {
        ASSERT_EQ(c >> 8, 0x07);
        if ((c & 0xFF) != ' ')
            shown += static_cast<char>(c & 0xFF);
    }
    EXPECT_EQ(shown, "Aaaarrrgggghhh...ESC!!!!!");
}

TEST_F(OnMachine, NoAdmittedModeMeansSorry) {
    machine::ProfileResult card = machine::parse_card_profile(
        "vbe 2.0\noem None\nmemory 1024\nlfb 0xE0000000\nmode 0x111 640 480 16\n", "none");
    ASSERT_TRUE(card.card) << card.error;
    start(*card.card);
    // With 16 in place of the 29 used elsewhere, neither the card's one mode nor the VGA entry is
    // admitted. The call returns 0 without waiting for a key; none is queued, so a wait would
    // throw NoKeyLeft and fail the test. The console lacks the 30 new lines, so the menu was not
    // painted either.
    EXPECT_EQ(menu_select_mode(640, 480, 16, &chosenMode), 0);
    EXPECT_EQ(pc->console_text(), "\nSorry...but your video card is shit...\n");
    EXPECT_EQ(chosenMode.xResolution, 0);
}

} // namespace
