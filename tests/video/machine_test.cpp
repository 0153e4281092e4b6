// machine_test.cpp: discovery, the setup screen, mode setting and the
// presentation on the emulated PC with each shipped card profile.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "platform/pc.h"
#include "platform/pc_host.h"
#include "video/display.h"
#include "video/present.h"
#include "video/setup.h"

namespace {

// Thrown by the boundary handler when the setup screen waits for a key that
// the test did not give.
struct NoKeyLeft {};

// These tests run the real discovery, menu, mode setting and presentation code against an emulated
// machine bound as the PC. A test starts a card, queues keys, calls the video code and then
// inspects its globals, the text cells, the console or the scanned-out image. Keys must be queued
// before the menu runs, because an empty queue makes the wait handler throw NoKeyLeft, after a
// hook has had its chance to copy the screen. The video globals are shared by all tests, so they
// are cleared on start and again at the end.
const machine::Key kDown{80, true};
const machine::Key kUp{72, true};
const machine::Key kEnter{13, false};
const machine::Key kEsc{27, false};

// Clears the globals the video code works on. It only forgets backSurface's pointer and does not
// free the block, so a buffer that was allocated must be released first.
void reset_video_state() {
    modeCount = 0;
    memset(ModeTable, 0, sizeof ModeTable);
    memset(cardText, 0, sizeof cardText);
    memset(&chosenMode, 0, sizeof chosenMode);
    memset(&backSurface, 0, sizeof backSurface);
    memset(&screenSurface, 0, sizeof screenSurface);
    // With this phase the first doubled frame fills the pixels whose x + y is even, which the 640
    // x 480 test relies on.
    checkerPhase = 1;
}

// A profile that cannot be loaded throws with the loader's own message, so the test stops there
// instead of running on an empty card.
machine::CardProfile card_named(const std::string& name) {
    machine::ProfileResult result = machine::load_card_profile(name, AFTERGLOW_CARDS_DIR);
    if (!result.card)
        throw std::runtime_error(result.error);
    return *result.card;
}

// One machine bound as the show's PC for the length of a test.
class OnMachine : public ::testing::Test {
  protected:
    void start(const machine::CardProfile& card) {
        machine::Machine::Config config;
        config.card = card;
        config.heap_bytes = 8u << 20;
        pc = std::make_unique<machine::Machine>(config);
        // A test that starts a second machine unbinds the first beforehand, because assigning pc
        // above destroys it.
        pc_bind(pc.get());
        // The handler reads onWait when the wait happens, so a test may set or clear the hook
        // after start. Throwing is what gets control out of the menu loop when the keys run out.
        pc->set_boundary_handler([this](machine::Boundary kind) {
            if (kind == machine::Boundary::KeyWait) {
                if (onWait)
                    onWait();
                throw NoKeyLeft{};
            }
        });
        reset_video_state();
    }
    void start(const std::string& name) { start(card_named(name)); }
    void TearDown() override {
        // The buffer came from the bound PC's heap, so it is freed before the globals are cleared,
        // which would lose the pointer, and before the PC is unbound.
        if (backSurface.data32 != nullptr)
            pc_free(backSurface.data32);
        reset_video_state();
        pc_bind(nullptr);
    }
    void keys(std::initializer_list<machine::Key> list) {
        for (machine::Key k : list)
            pc->push_key(k);
    }
    void keys(int count, machine::Key key) {
        for (int i = 0; i < count; i++)
            pc->push_key(key);
    }
    // The 2000 text cells as character | attribute << 8.
    static std::array<uint16_t, 2000> cells() {
        std::array<uint16_t, 2000> out{};
        // 80 x 25 cells take two bytes each, 4000 in all.
        const uint8_t* screen = pc_linear(0xB8000, 4000);
        for (int i = 0; i < 2000; i++)
            out[i] = static_cast<uint16_t>(screen[2 * i] | screen[2 * i + 1] << 8);
        return out;
    }
    // Finds a VESA entry by its number, or gives -1. The built-in VGA entry is passed over, so
    // looking for 0x013 tells whether the card's own listing of that mode was admitted.
    int index_of(uint16_t number) const {
        for (int i = 0; i < modeCount; i++)
            if (ModeTable[i].modeNumber == number && !ModeTable[i].isMode13h)
                return i;
        return -1;
    }
    std::unique_ptr<machine::Machine> pc;
    // Runs at the key wait, just before NoKeyLeft is thrown, while the menu is still on the
    // screen.
    std::function<void()> onWait;
};

// ---- discovery on each shipped card

struct CardCount {
    const char* card;
    int menuEntries; // 640 x 480, mask 29, VGA entry included
    int autoModes;   // 320 x 240, mask 16
};

class ShippedCard : public OnMachine, public ::testing::WithParamInterface<CardCount> {};

TEST_P(ShippedCard, AdmittedModes) {
    const CardCount& c = GetParam();
    start(c.card);
    // The mask 29 is 1 + 4 + 8 + 16, the flags of 8, 16, 24 and 32 bits.
    discover_modes(640, 480, 29);
    EXPECT_EQ(modeCount, c.menuEntries);
    EXPECT_EQ(ModeTable[0].isMode13h, 1);
    EXPECT_EQ(ModeTable[0].modeNumber, 0x13);
    // Entry 0 is the VGA mode checked above, so the VESA rules apply from entry 1 on.
    for (int i = 1; i < modeCount; i++) {
        const VIDMODE& m = ModeTable[i];
        EXPECT_EQ(m.isMode13h, 0);
        EXPECT_LE(m.xResolution, 640);
        EXPECT_LE(m.yResolution, 480);
        EXPECT_NE(m.pixelFormat & 29, 0);
        EXPECT_NE(m.frameBuffer, 0u) << m.description;
    }
    // The count is set back so that the second discovery is counted from an empty table.
    modeCount = 0;
    discover_modes(320, 240, 16);
    // Under mask 16 the VGA entry is not added either, which is why vgaonly expects 0 here.
    EXPECT_EQ(modeCount, c.autoModes);
    for (int i = 0; i < modeCount; i++)
        EXPECT_EQ(ModeTable[i].bitsPerPixel, 32);
}

INSTANTIATE_TEST_SUITE_P(Cards, ShippedCard,
                         ::testing::Values(CardCount{"default", 12, 2}, CardCount{"nolfb", 15, 1},
                                           CardCount{"vgaonly", 1, 0}, CardCount{"wide", 40, 1}));

TEST_F(OnMachine, DefaultCardDescriptionsAndCardText) {
    start("default");
    discover_modes(640, 480, 29);
    EXPECT_STREQ(cardText, "Afterglow Virtual VGA with 4096KB. [VESA] 0200 ");
    int i = index_of(0x111);
    ASSERT_GE(i, 0);
    EXPECT_STREQ(ModeTable[i].description, " 640 x  480 x16-bpp, e0000000, Direct 15/16/24/32 bit");
    i = index_of(0x101);
    ASSERT_GE(i, 0);
    EXPECT_STREQ(ModeTable[i].description, " 640 x  480 x 8-bpp, e0000000, Packed pixels");
    EXPECT_EQ(index_of(0x110), -1); // 15 bits
    EXPECT_EQ(index_of(0x103), -1); // 800 x 600
}

TEST_F(OnMachine, WideCardListInsideTheBlockAndItsOwnVgaListing) {
    start("wide");
    discover_modes(640, 480, 29);
    EXPECT_EQ(index_of(0x013), -1); // listed without a linear frame buffer
    EXPECT_EQ(index_of(0x121), -1);
    int i = index_of(0x176);
    ASSERT_GE(i, 0);
    // The pitch must come from the card: 640 pixels of 4 bytes would need only 2560.
    EXPECT_EQ(ModeTable[i].bytesPerScanLine, 5120);
    EXPECT_EQ(ModeTable[i].frameBuffer, 0xF0000000u);
    EXPECT_EQ(ModeTable[modeCount - 1].modeNumber, 0x186);
}

TEST_F(OnMachine, CrowdedCardEndsDiscoveryAtTheHundredAndFirstMode) {
    start("crowded");
    try {
        // The end of the program reaches the test as a ProgramEnd exception, so a normal return
        // means that the limit was not enforced.
        menu_select_mode(640, 480, 29, &chosenMode);
        FAIL() << "discovery went on past 100 modes";
    } catch (const machine::ProgramEnd& end) {
        EXPECT_EQ(end.status, 0);
    }
    // The 101st mode ends the program before it is counted, leaving the table at 100.
    EXPECT_EQ(modeCount, 100);
    std::string console = pc->console_text();
    std::string tail = "\nError..more than 100 modes";
    ASSERT_GE(console.size(), tail.size());
    // Only the end of the console text is compared, so anything printed earlier does not matter.
    EXPECT_EQ(console.substr(console.size() - tail.size()), tail);
}

// ---- automatic choice

TEST_F(OnMachine, DefaultCardTakes320By240By32WithoutAsking) {
    start("default");
    ASSERT_EQ(auto_select_mode(320, 240, 16, &chosenMode), 1);
    EXPECT_EQ(chosenMode.modeNumber, 0x121);
    EXPECT_EQ(chosenMode.xResolution, 320);
    EXPECT_EQ(chosenMode.yResolution, 240);
    EXPECT_EQ(pc->console_text(), "\nbefore LockLinearMemory \nafter LockLinearMemory");
    // the frame buffer field now holds the mapping's linear address
    EXPECT_NE(chosenMode.frameBuffer, 0xE0000000u);
    // The whole frame of 307200 bytes must be reachable through the mapped address, not just its
    // first byte.
    EXPECT_NE(pc_linear(chosenMode.frameBuffer, 320 * 240 * 4), nullptr);
}

TEST_F(OnMachine, NoLinear320By240By32MeansNoAutomaticChoice) {
    for (const char* card : {"nolfb", "vgaonly", "wide"}) {
        start(card);
        // A card without a fitting mode gives 0, leaves chosenMode untouched and prints none of
        // the locking messages that go with a successful choice.
        EXPECT_EQ(auto_select_mode(320, 240, 16, &chosenMode), 0) << card;
        EXPECT_EQ(chosenMode.xResolution, 0) << card;
        EXPECT_EQ(pc->console_text(), "") << card;
        // The next start destroys this machine, so it is unbound first.
        pc_bind(nullptr);
    }
}

// ---- the setup screen

// The screen the setup menu should show, built cell by cell from the layout.
struct Layout {
    std::array<uint16_t, 2000> cell{};
    void put(int row, int column, int ch, int attribute) {
        cell[row * 80 + column] = static_cast<uint16_t>(ch | attribute << 8);
    }
    // Both ends are included, so a span from 10 to 69 fills 60 cells.
    void span(int row, int from, int to, int ch, int attribute) {
        for (int c = from; c <= to; c++)
            put(row, c, ch, attribute);
    }
};

// Builds the expected screen in layers, later writes covering earlier ones, so the order of the
// steps matters. `scroll` is the table entry on the first box row and `cursor` is a row within the
// box, not an entry. It reads cardText and ModeTable, so it must be called after the menu has
// filled them and before they are reset.
Layout setup_layout(int count, int scroll, int cursor) {
    Layout l;
    for (int i = 0; i < 2000; i++)
        l.cell[i] = ' ' | 0x11 << 8;
    l.span(0, 0, 79, ' ', 0x3F);
    std::string title = "Video Card SETUP" + std::string(45, ' ') + "[c] tekku:/marrowby ";
    for (int c = 0; c < 80; c++)
        l.put(0, c, static_cast<uint8_t>(title[c]), 0x3F);
    for (size_t c = 0; c < strlen(cardText); c++)
        l.cell[80 + c] = static_cast<uint16_t>(static_cast<uint8_t>(cardText[c]) | 0x13 << 8);
    // The box grows with the list up to 16 rows: 4 entries end it at row 10, 15 at row 21, and 16
    // or more at row 22.
    int left = 10, top = 5, right = 70, bottom = count < 17 ? 5 + count + 1 : 22;
    for (int r = top - 1; r <= bottom + 1; r++)
        l.span(r, left - 1, right + 1, ' ', 0x70);
    // The inner frame is dark along the top and left and bright along the bottom and right. The
    // lines run into the corner cells, which are then overwritten with the corner characters.
    l.span(top, left, right - 1, 0xC4, 0x78);
    l.span(bottom, left, right - 1, 0xC4, 0x7F);
    for (int r = top; r < bottom; r++) {
        l.put(r, left, 0xB3, 0x78);
        l.put(r, right, 0xB3, 0x7F);
    }
    l.put(top, left, 0xDA, 0x78);
    l.put(top, right, 0xBF, 0x7F);
    l.put(bottom, right, 0xD9, 0x7F);
    l.put(bottom, left, 0xC0, 0x78);
    // The outer edge uses half blocks above and below the box and full blocks at its sides, one
    // column further out than the box's own border.
    l.span(top - 1, left - 1, right + 1, 0xDC, 0x1F);
    l.span(bottom + 1, left - 1, right + 1, 0xDF, 0x18);
    for (int r = top - 1; r <= bottom; r++) {
        l.put(r, left - 2, 0xDB, 0x0F);
        l.put(r, right + 2, 0xDB, 0x08);
    }
    // The side columns have already put full blocks on the top row, so the corners have to come
    // last.
    l.put(top - 1, left - 2, 0xDC, 0x1F);
    l.put(top - 1, right + 2, 0xDC, 0x18);
    l.put(bottom + 1, right + 2, 0xDF, 0x18);
    l.put(bottom + 1, left - 2, 0xDF, 0x1F);
    // The frame lines take two rows, so 16 entries fit when bottom is 22: 22 - 5 - 1.
    int rows = bottom - top - 1;
    for (int k = 0; k < rows; k++) {
        std::string text = ModeTable[scroll + k].description;
        // Each description is padded or cut to the 59 columns between the frame lines, 11 to 69,
        // so the highlight covers the full width.
        text.resize(59, ' ');
        int attribute = k == cursor ? 0x07 : 0x70;
        for (int c = 0; c < 59; c++)
            l.put(top + 1 + k, left + 1 + c, static_cast<uint8_t>(text[c]), attribute);
    }
    return l;
}

// Runs the menu with the keys given; returns the screen as it stood when the
// menu waited for the next key (the menu is then left by the test).
std::array<uint16_t, 2000> menu_screen_after(OnMachine* test, std::array<uint16_t, 2000>* seen,
                                             std::function<void()>* onWait) {
    (void)test;
    *onWait = [seen] {
        // The cells are copied inside the hook, at the moment the menu waits, so the copy shows
        // the effect of all the queued keys.
        const uint8_t* screen = pc_linear(0xB8000, 4000);
        for (int i = 0; i < 2000; i++)
            (*seen)[i] = static_cast<uint16_t>(screen[2 * i] | screen[2 * i + 1] << 8);
    };
    // A menu that returns instead of waiting for another key fails here.
    EXPECT_THROW(menu_select_mode(640, 480, 29, &chosenMode), NoKeyLeft);
    return *seen;
}

void expect_screen(const std::array<uint16_t, 2000>& actual, const Layout& expected) {
    int shown = 0;
    for (int i = 0; i < 2000; i++) {
        // The counter moves only on a mismatch, so the first ten differing cells are reported and
        // a wholly wrong screen does not flood the output.
        if (actual[i] != expected.cell[i] && shown++ < 10)
            ADD_FAILURE() << "cell (" << i / 80 << ", " << i % 80 << "): char 0x" << std::hex
                          << (actual[i] & 0xFF) << " attribute 0x" << (actual[i] >> 8)
                          << ", expected char 0x" << (expected.cell[i] & 0xFF) << " attribute 0x"
                          << (expected.cell[i] >> 8);
    }
}

TEST_F(OnMachine, SetupScreenOfFortyEntriesAtTheStart) {
    start("wide");
    std::array<uint16_t, 2000> seen{};
    menu_screen_after(this, &seen, &onWait);
    ASSERT_EQ(modeCount, 40);
    // Forty entries exceed the 16 rows, so the box has its full height and shows entries 0 to 15.
    expect_screen(seen, setup_layout(40, 0, 0));
    // a few cells by their coordinates
    EXPECT_EQ(seen[4 * 80 + 8], 0xDC | 0x1F << 8);
    EXPECT_EQ(seen[23 * 80 + 72], 0xDF | 0x18 << 8);
    EXPECT_EQ(seen[5 * 80 + 10], 0xDA | 0x78 << 8);
    EXPECT_EQ(seen[22 * 80 + 70], 0xD9 | 0x7F << 8);
    EXPECT_EQ(seen[6 * 80 + 11] >> 8, 0x07);
    EXPECT_EQ(seen[7 * 80 + 11] >> 8, 0x70);
    // 30 new lines went to the console before the screen was painted
    EXPECT_EQ(pc->console_text(), std::string(30, '\n'));
}

TEST_F(OnMachine, TwentyDownsOnFortyEntriesScrollToFiveAndEnterGivesTwenty) {
    start("wide");
    keys(20, kDown);
    std::array<uint16_t, 2000> seen{};
    menu_screen_after(this, &seen, &onWait);
    // Fifteen downs take the cursor to the last row and the other five scroll, so entry 5 + 15 =
    // 20 is highlighted.
    expect_screen(seen, setup_layout(40, 5, 15));

    // The first run filled the table and was left by an exception, so the second run needs the
    // globals cleared to discover the modes afresh.
    reset_video_state();
    onWait = nullptr;
    keys(20, kDown);
    keys({kEnter});
    ASSERT_EQ(menu_select_mode(640, 480, 29, &chosenMode), 1);
    // The highlighted row alone would be 15, so getting entry 20 shows that Enter adds the scroll
    // offset to the cursor.
    EXPECT_EQ(chosenMode.modeNumber, ModeTable[20].modeNumber);
    EXPECT_STREQ(chosenMode.description, ModeTable[20].description);
}

TEST_F(OnMachine, DownsStopAtTheLastEntry) {
    start("wide");
    // Of the 60 downs, 15 move the cursor and 24 scroll, reaching entry 39; the remaining 21 have
    // no effect.
    keys(60, kDown);
    std::array<uint16_t, 2000> seen{};
    menu_screen_after(this, &seen, &onWait);
    expect_screen(seen, setup_layout(40, 24, 15));
}

TEST_F(OnMachine, UpOnTheFirstEntryAndOtherKeysChangeNothing) {
    start("wide");
    // The ups come first and last, so the top limit is tried both at once and after the keys that
    // the menu ignores.
    keys({kUp, machine::Key{'a', false}, machine::Key{59, true}, machine::Key{' ', false}, kUp});
    std::array<uint16_t, 2000> seen{};
    menu_screen_after(this, &seen, &onWait);
    expect_screen(seen, setup_layout(40, 0, 0));
}

TEST_F(OnMachine, UpsScrollBackAfterDowns) {
    start("wide");
    keys(20, kDown);
    // Seventeen steps back from entry 20 leave entry 3 selected.
    keys(17, kUp);
    std::array<uint16_t, 2000> seen{};
    menu_screen_after(this, &seen, &onWait);
    // cursor 15 -> 0 in 15 ups, then 2 more scroll 5 -> 3
    expect_screen(seen, setup_layout(40, 3, 0));
}

TEST_F(OnMachine, ShortListShrinksTheBox) {
    start("nolfb");
    std::array<uint16_t, 2000> seen{};
    menu_screen_after(this, &seen, &onWait);
    ASSERT_EQ(modeCount, 15);
    expect_screen(seen, setup_layout(15, 0, 0));
    EXPECT_EQ(seen[21 * 80 + 10], 0xC0 | 0x78 << 8); // the box ends at row 21
    EXPECT_EQ(seen[22 * 80 + 20], 0xDF | 0x18 << 8);
    // Row 23 carries the lower edge of a full-height box; here it must be plain background.
    EXPECT_EQ(seen[23 * 80 + 20], ' ' | 0x11 << 8);
}

TEST_F(OnMachine, ThreeVesaModesMakeFourEntriesAndTheCursorStopsOnTheFourth) {
    machine::ProfileResult card =
        machine::parse_card_profile("vbe 2.0\noem Three\nmemory 1024\nlfb 0xE0000000\n"
                                    "mode 0x101 640 480 8\n"
                                    "mode 0x111 640 480 16\n"
                                    "mode 0x112 640 480 24\n",
                                    "three");
    ASSERT_TRUE(card.card) << card.error;
    start(*card.card);
    // More downs than entries: the cursor stops at row 3, and since the whole list fits, the
    // scroll stays 0.
    keys(10, kDown);
    std::array<uint16_t, 2000> seen{};
    menu_screen_after(this, &seen, &onWait);
    ASSERT_EQ(modeCount, 4);
    expect_screen(seen, setup_layout(4, 0, 3));
    EXPECT_EQ(seen[10 * 80 + 10], 0xC0 | 0x78 << 8); // rows 5 to 10
    // The first entry is on row 6, so the fourth is on row 9.
    EXPECT_EQ(seen[9 * 80 + 11] >> 8, 0x07);
}

TEST_F(OnMachine, VgaOnlyCardListsTheVgaEntry) {
    start("vgaonly");
    std::array<uint16_t, 2000> seen{};
    menu_screen_after(this, &seen, &onWait);
    ASSERT_EQ(modeCount, 1);
    // One entry gives the smallest box here, with its frame on rows 5 and 7 and a single row
    // between them.
    expect_screen(seen, setup_layout(1, 0, 0));
}

TEST_F(OnMachine, EscClearsTheScreenAndSaysSo) {
    start("nolfb");
    // The down before Esc moves the highlight, so the test also shows that a highlighted entry is
    // not taken over into chosenMode.
    keys({kDown, kEsc});
    EXPECT_EQ(menu_select_mode(640, 480, 29, &chosenMode), -1);
    EXPECT_EQ(chosenMode.xResolution, 0);
    std::string console = pc->console_text();
    EXPECT_EQ(console, std::string(30, '\n') + "\nAaaarrrgggghhh...ESC !!!!!\n");
    // the screen is cleared to grey on black; the console's teletype then
    // writes the message into it
    std::string shown;
    for (uint16_t c : cells()) {
        ASSERT_EQ(c >> 8, 0x07);
        if ((c & 0xFF) != ' ')
            shown += static_cast<char>(c & 0xFF);
    }
    // Blank cells were skipped while collecting, so the space before the exclamation marks is
    // missing here.
    EXPECT_EQ(shown, "Aaaarrrgggghhh...ESC!!!!!");
}

TEST_F(OnMachine, NoAdmittedModeMeansSorry) {
    machine::ProfileResult card = machine::parse_card_profile(
        "vbe 2.0\noem None\nmemory 1024\nlfb 0xE0000000\nmode 0x111 640 480 16\n", "none");
    ASSERT_TRUE(card.card) << card.error;
    start(*card.card);
    // The card has only a 16-bit mode and the mask admits only 32 bits, which leaves out the VGA
    // entry too. The result 0 means nothing to choose from, as against -1 for Esc and 1 for a
    // choice.
    EXPECT_EQ(menu_select_mode(640, 480, 16, &chosenMode), 0);
    EXPECT_EQ(pc->console_text(), "\nSorry...but your video card is shit...\n");
    EXPECT_EQ(chosenMode.xResolution, 0);
}

// ---- choosing and setting each kind of mode

class ChooseMode : public OnMachine {
  protected:
    // Chooses the entry of `number` (0x13: the VGA entry) on the setup screen
    // and sets it.
    void choose(const char* card, uint16_t number) {
        // The card must be one without an automatic choice, such as nolfb or wide. On the default
        // card choose_video_mode takes mode 0x121 by itself, and the queued keys would not select
        // anything.
        start(card);
        // This discovery only serves to find the entry's position in the list; the menu makes its
        // own later.
        discover_modes(640, 480, 29);
        int index = number == 0x13 ? 0 : index_of(number);
        // A failed assertion leaves only this helper, not the test that called it.
        ASSERT_GE(index, 0) << "mode " << number;
        // The trial run's table is dropped so that the menu's own discovery starts empty and puts
        // the entries at the same positions.
        reset_video_state();
        // Each down advances the selection by one entry, so the index is also the number of key
        // presses.
        keys(index, kDown);
        keys({kEnter});
        choose_video_mode();
        ASSERT_EQ(chosenMode.modeNumber, number);
        ASSERT_NE(backSurface.data32, nullptr);
        enter_display_mode(&chosenMode);
    }
    // Writing the index to 0x3C7 selects an entry for reading; three reads of 0x3C9 then give red,
    // green and blue in that order.
    std::array<uint8_t, 3> dac(int index) {
        pc_outp(0x3C7, static_cast<uint8_t>(index));
        std::array<uint8_t, 3> rgb;
        for (auto& v : rgb)
            v = pc_inp(0x3C9);
        return rgb;
    }
};

TEST_F(ChooseMode, VgaEntryIsMode13hAndShowsTwoHundredRows) {
    choose("nolfb", 0x13);
    EXPECT_EQ(pc->display_mode().name(), "13h");
    EXPECT_EQ(chosenMode.frameBuffer, 0xA0000u); // never mapped
    EXPECT_EQ(screenSurface.rows[0], pc_linear(0xA0000, 64000));
    // Asking for just the last row's 320 bytes gives the address where that row must begin, 63680
    // bytes into the window.
    EXPECT_EQ(screenSurface.rows[199], pc_linear(0xA0000 + 199 * 320, 320));
    EXPECT_EQ(dac(164), (std::array<uint8_t, 3>{36, 36, 42}));
    // the last 40 rows of the frame never reach the screen
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 320; x++)
            backSurface.data32[y * 320 + x] = y < 200 ? 0x00FF0000 : 0x00FFFFFF;
    present_frame(&backSurface);
    const uint8_t* vga = pc_linear(0xA0000, 65536);
    // Pure red maps to index 7, the three red bits, while the white of the rows below 200 would
    // show up as 255.
    for (int i = 0; i < 64000; i++)
        ASSERT_EQ(vga[i], 7) << "pixel " << i;
    restore_text_mode(&chosenMode);
    EXPECT_EQ(pc->display_mode().name(), "text");
}

TEST_F(ChooseMode, EightBitVesaModeLoadsThePalette) {
    choose("nolfb", 0x131);
    EXPECT_EQ(pc->display_mode().name(), "vbe:0x0131:320x240x8");
    // Reading entries back from the emulated DAC shows that the upload took effect in this mode,
    // from pure red to white.
    EXPECT_EQ(dac(7), (std::array<uint8_t, 3>{63, 0, 0}));
    EXPECT_EQ(dac(164), (std::array<uint8_t, 3>{36, 36, 42}));
    EXPECT_EQ(dac(255), (std::array<uint8_t, 3>{63, 63, 63}));
}

struct DeepMode {
    uint16_t number;
    const char* name;
};

class DeepModes : public ChooseMode, public ::testing::WithParamInterface<DeepMode> {};

TEST_P(DeepModes, SetWithTheDacUntouchedAndTheFrameShown) {
    start("nolfb");
    // The comparison value is read from a fresh machine, since `choose` starts another one and
    // sets the mode before the test can look.
    std::array<uint8_t, 3> before = dac(164);
    // The machine is unbound here because `choose` replaces it.
    pc_bind(nullptr);
    choose("nolfb", GetParam().number);
    EXPECT_EQ(pc->display_mode().name(), GetParam().name);
    EXPECT_EQ(dac(164), before);
    // a still picture comes out of the scan-out as it went in (within the
    // depth's precision: pure colours are exact in every depth)
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 320; x++)
            backSurface.data32[y * 320 + x] = (x / 40) % 2 ? 0x00FF0000 : 0x000000FF;
    present_frame(&backSurface);
    machine::Image image;
    pc->scan_out(image);
    // The rows are addressed by the image's width, so it is checked before the pixels are indexed.
    ASSERT_EQ(image.width, chosenMode.xResolution);
    // The stripes are 40 pixels wide: 0 and 39 are the ends of the first blue one, 40 begins a red
    // one, and 300 / 40 = 7 is odd, so red again.
    for (int x : {0, 39, 40, 300}) {
        const uint8_t* p = &image.rgb[(10 * image.width + x) * 3];
        bool red = (x / 40) % 2;
        EXPECT_EQ(p[0], red ? 255 : 0) << "x " << x;
        EXPECT_EQ(p[2], red ? 0 : 255) << "x " << x;
    }
    // The address is kept so that it can be probed after the mode has been given up.
    uint32_t mapped = chosenMode.frameBuffer;
    restore_text_mode(&chosenMode);
    EXPECT_EQ(pc->display_mode().name(), "text");
    EXPECT_EQ(pc_linear(mapped, 1), nullptr); // the mapping is released
}

INSTANTIATE_TEST_SUITE_P(Depths, DeepModes,
                         ::testing::Values(DeepMode{0x133, "vbe:0x0133:320x240x16"},
                                           DeepMode{0x135, "vbe:0x0135:320x240x24"},
                                           DeepMode{0x120, "vbe:0x0120:320x200x32"}));

class Doubled640 : public ChooseMode, public ::testing::WithParamInterface<const char*> {};

TEST_P(Doubled640, TwoFramesFillEveryPixelOneFillsHalf) {
    // wide: 640 x 480 x 32 with 5120-byte scan lines; nolfb: 1280
    const char* card = GetParam();
    // The two modes show the same picture from different scan line lengths, so a row step worked
    // out from the width would fail on wide.
    choose(card, std::string(card) == "wide" ? 0x176 : 0x137);
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 320; x++)
            backSurface.data32[y * 320 + x] =
                0x00010101u * static_cast<uint32_t>((x + y) % 200 + 50);
    // Each source pixel covers a 2 x 2 block on the screen: (3, 5) comes from (1, 2) and has the
    // value 3 + 50 = 53. Values run from 50 to 249, so a drawn pixel can never be mistaken for a
    // blank one.
    auto expected = [](int x, int y) { return static_cast<uint8_t>((x / 2 + y / 2) % 200 + 50); };
    machine::Image image;
    present_frame(&backSurface);
    pc->scan_out(image);
    ASSERT_EQ(image.width, 640);
    ASSERT_EQ(image.height, 480);
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++) {
            uint8_t v = image.rgb[(y * 640 + x) * 3];
            // The first frame writes one half of a checkerboard: (0, 0) is already 50, while (1,
            // 0) is still 0 from the cleared screen.
            ASSERT_EQ(v, (x + y) % 2 == 0 ? expected(x, y) : 0) << "(" << x << ", " << y << ")";
        }
    // The second frame fills the other half and leaves the first in place, so (1, 0) now becomes
    // 50 too.
    present_frame(&backSurface);
    pc->scan_out(image);
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++)
            ASSERT_EQ(image.rgb[(y * 640 + x) * 3], expected(x, y)) << "(" << x << ", " << y << ")";
}

INSTANTIATE_TEST_SUITE_P(Cards, Doubled640, ::testing::Values("nolfb", "wide"));

TEST_F(OnMachine, BackBufferThatCannotBeHadLeavesTheSurfaceUnset) {
    machine::Machine::Config config;
    config.card = card_named("default");
    // The back buffer needs 320 x 240 x 4 = 307200 bytes, so this heap is too small for it.
    config.heap_bytes = 100000;
    // The machine is set up by hand because `start` fixes the heap at 8 MB. No wait handler is
    // needed, as the default card's mode is chosen without a key.
    pc = std::make_unique<machine::Machine>(config);
    pc_bind(pc.get());
    reset_video_state();
    choose_video_mode();
    // The choice of mode succeeds before the allocation fails, so chosenMode is filled although
    // there is no surface to draw on.
    EXPECT_EQ(chosenMode.modeNumber, 0x121);
    // A null pointer also tells TearDown that there is nothing to free.
    EXPECT_EQ(backSurface.data32, nullptr);
    EXPECT_EQ(backSurface.XRES, 0);
    EXPECT_EQ(backSurface.YRES, 0);
}

} // namespace
