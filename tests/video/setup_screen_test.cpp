// setup_screen_test.cpp: the setup screen on the emulated PC, checked cell
// by cell against golden screens (tests/video/setup_screens/*.screen), and
// its keys and ends. AFTERGLOW_UPDATE_GOLDEN=1 rewrites the golden screens
// from what the show draws.
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/video/on_machine.h"

namespace {

using namespace on_machine;

// ---- golden screens
//
// A .screen file: comment lines starting with '#', then 25 rows of 80
// characters (UTF-8; code page 437's box characters as their Unicode
// equivalents), a blank line, and 25 rows of 80 attribute letters.

const std::map<uint8_t, const char*> kBoxCharacters = {
    {0xB3, "│"}, {0xBF, "┐"}, {0xC0, "└"}, {0xC4, "─"}, {0xD9, "┘"},
    {0xDA, "┌"}, {0xDB, "█"}, {0xDC, "▄"}, {0xDF, "▀"},
};
// One letter per attribute the setup screen uses.
const std::map<uint8_t, char> kAttributeLetters = {
    {0x07, 'h'}, // light grey on black: the cleared screen, the highlighted row
    {0x11, '.'}, // blue on blue: the background
    {0x3F, 'T'}, // bright white on cyan: the title row
    {0x13, 'c'}, // cyan on blue: the card row
    {0x70, 'b'}, // black on light grey: the box and its rows
    {0x78, 'd'}, // dark grey on light grey: the inner frame, top and left
    {0x7F, 'w'}, // bright white on light grey: the inner frame, bottom and right
    {0x1F, 'W'}, // bright white on blue: the bevel's top
    {0x18, 'D'}, // dark grey on blue: the bevel's bottom
    {0x0F, 'L'}, // bright white on black: the bevel's left column
    {0x08, 'R'}, // dark grey on black: the bevel's right column
};

std::filesystem::path golden_path(const std::string& name) {
    return std::filesystem::path(AFTERGLOW_SOURCE_DIR) / "tests/video/setup_screens" /
           (name + ".screen");
}

std::string screen_text(const Cells& cells, const std::string& comment) {
    std::string out = "# " + comment + "\n";
    for (int row = 0; row < 25; row++) {
        for (int column = 0; column < 80; column++) {
            uint8_t ch = static_cast<uint8_t>(cells[row * 80 + column]);
            if (auto box = kBoxCharacters.find(ch); box != kBoxCharacters.end())
                out += box->second;
            else
                out += ch >= 0x20 && ch < 0x7F ? static_cast<char>(ch) : '?';
        }
        out += "\n";
    }
    out += "\n";
    for (int row = 0; row < 25; row++) {
        for (int column = 0; column < 80; column++) {
            auto letter =
                kAttributeLetters.find(static_cast<uint8_t>(cells[row * 80 + column] >> 8));
            out += letter != kAttributeLetters.end() ? letter->second : '?';
        }
        out += "\n";
    }
    return out;
}

// The cells of a golden screen; fails the test on a malformed file.
Cells read_golden(const std::string& name) {
    std::ifstream in(golden_path(name));
    EXPECT_TRUE(in) << golden_path(name) << ": cannot open golden screen";
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (line.empty() || line[0] != '#')
            lines.push_back(line);
    Cells cells{};
    EXPECT_EQ(lines.size(), 51u) << golden_path(name) << ": 25 rows, a blank line, 25 rows";
    if (lines.size() != 51)
        return cells;
    for (int row = 0; row < 25; row++) {
        const std::string& text = lines[row];
        int column = 0;
        for (std::size_t i = 0; i < text.size() && column < 80; column++) {
            uint8_t ch = static_cast<uint8_t>(text[i]);
            std::size_t length = 1;
            if (ch >= 0x80) {
                length = ch >= 0xF0 ? 4 : ch >= 0xE0 ? 3 : 2;
                ch = '?';
                for (const auto& [code, utf8] : kBoxCharacters)
                    if (text.compare(i, length, utf8) == 0)
                        ch = code;
            }
            cells[row * 80 + column] = ch;
            i += length;
        }
        EXPECT_EQ(column, 80) << golden_path(name) << ": row " << row;
        const std::string& letters = lines[26 + row];
        EXPECT_EQ(letters.size(), 80u) << golden_path(name) << ": attribute row " << row;
        for (int c = 0; c < 80 && c < static_cast<int>(letters.size()); c++) {
            uint8_t attribute = 0xFF;
            for (const auto& [value, letter] : kAttributeLetters)
                if (letter == letters[c])
                    attribute = value;
            cells[row * 80 + c] |= static_cast<uint16_t>(attribute << 8);
        }
    }
    return cells;
}

// Compares the screen with the golden one (or rewrites the golden one in
// the update mode); on a mismatch writes the screen beside it as .actual.
void expect_screen(const Cells& actual, const std::string& name, const std::string& comment) {
    const char* update = std::getenv("AFTERGLOW_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1") {
        std::ofstream(golden_path(name)) << screen_text(actual, comment);
        return;
    }
    Cells expected = read_golden(name);
    int differences = 0;
    for (int i = 0; i < 2000; i++)
        if (actual[i] != expected[i] && differences++ < 8)
            ADD_FAILURE() << name << " cell (" << i / 80 << ", " << i % 80 << "): char 0x"
                          << std::hex << (actual[i] & 0xFF) << " attribute 0x" << (actual[i] >> 8)
                          << ", expected char 0x" << (expected[i] & 0xFF) << " attribute 0x"
                          << (expected[i] >> 8);
    if (differences > 0) {
        std::filesystem::path beside = golden_path(name);
        beside.replace_extension(".actual");
        std::ofstream(beside) << screen_text(actual, comment);
        ADD_FAILURE() << differences << " cells differ; the screen drawn is in " << beside;
    }
}

// ---- the screens

struct ScreenCase {
    const char* golden;
    const char* card;
    int downs, ups; // keys pressed before the screen is looked at
    int entries;    // modeCount
    const char* what;
};

class SetupScreen : public OnMachine, public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(SetupScreen, MatchesTheGoldenScreen) {
    const ScreenCase& c = GetParam();
    start(c.card);
    keys(c.downs, kDown);
    keys(c.ups, kUp);
    Cells seen = menu_screen();
    EXPECT_EQ(modeCount, c.entries);
    expect_screen(seen, c.golden, c.what);
    // 30 new lines went to the console before the screen was painted
    EXPECT_EQ(pc->console_text(), std::string(30, '\n'));
}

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
    EXPECT_EQ(chosenMode.frameBuffer, 0xA0000u) << "nothing is mapped";
}

TEST_F(OnMachine, EscClearsTheScreenAndSaysSo) {
    start("nolfb");
    keys({kDown, kEsc});
    EXPECT_EQ(menu_select_mode(640, 480, 29, &chosenMode), -1);
    EXPECT_EQ(chosenMode.xResolution, 0);
    std::string console = pc->console_text();
    EXPECT_EQ(console, std::string(30, '\n') + "\nAaaarrrgggghhh...ESC !!!!!\n");
    // the screen is cleared to grey on black; the console's teletype then
    // writes the message into it
    std::string shown;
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
    EXPECT_EQ(menu_select_mode(640, 480, 16, &chosenMode), 0);
    EXPECT_EQ(pc->console_text(), "\nSorry...but your video card is shit...\n");
    EXPECT_EQ(chosenMode.xResolution, 0);
}

} // namespace
