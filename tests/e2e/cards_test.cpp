// End-to-end runs of the show on each shipped card profile: the automatic
// mode choice, the setup screen and its keys, the overflowing mode table,
// and the ends when memory runs short.
#include <cstdio>
#include <functional>
#include <set>

#include "harness.h"
#include "machine/card.h"
#include "machine/machine.h"
#include "tests/video/golden_screen.h"

namespace {

// Mode 0x111 at 640 x 480 and 16 bits becomes "vbe:0x0111:640x480x16". The tests compare this text
// with the mode in a run's rows, so the two forms must stay the same.
std::string mode_name(const machine::CardMode& m) {
    char text[64];
    std::snprintf(text, sizeof text, "vbe:0x%04x:%dx%dx%d", m.number, m.width, m.height, m.bpp);
    return text;
}

// A profile that fails to load marks the test as failed but does not stop it; the caller goes on
// with a default-built profile.
machine::CardProfile card(const std::string& name) {
    machine::ProfileResult profile = machine::load_card_profile(name, AFTERGLOW_CARDS_DIR);
    EXPECT_TRUE(profile.card) << profile.error;
    return profile.card.value_or(machine::CardProfile{});
}

// The setup screen's entries, as display mode names: the VGA entry, then
// every mode of the card of at most 640 x 480 at 8, 16, 24 or 32 bits per
// pixel with a linear frame buffer, in the BIOS's order.
std::vector<std::string> menu_entries(const std::string& name) {
    // The VGA entry is always index 0, so an entry's index is also the number of Down presses that
    // reach it from the top.
    std::vector<std::string> entries = {"13h"};
    for (const machine::CardMode& listed : card(name).modes) {
        machine::CardMode m = machine::resolved_mode(listed);
        bool depth = m.bpp == 8 || m.bpp == 16 || m.bpp == 24 || m.bpp == 32;
        // Bit 7 of the VBE mode attributes says that the mode has a linear frame buffer.
        if (depth && m.width <= 640 && m.height <= 480 && (m.attributes & 0x80))
            entries.push_back(mode_name(m));
    }
    return entries;
}

// The index of the first entry the predicate takes (on its WxHxBPP), or -1.
int first_entry(const std::vector<std::string>& entries,
                const std::function<bool(int, int, int)>& take) {
    // Starts at 1 because entry 0 is "13h", which has no size or depth to parse.
    for (std::size_t i = 1; i < entries.size(); i++) {
        unsigned number = 0;
        int w = 0, h = 0, bpp = 0;
        if (std::sscanf(entries[i].c_str(), "vbe:0x%x:%dx%dx%d", &number, &w, &h, &bpp) == 4 &&
            take(w, h, bpp))
            return static_cast<int>(i);
    }
    return -1;
}

// downs_then(2, "enter") gives "down,down,enter"; with 0 downs only the last key is left.
std::string downs_then(int downs, const std::string& last) {
    std::string keys;
    for (int i = 0; i < downs; i++)
        keys += "down,";
    return keys + last;
}

// A run without rows also counts as text only, so a test that needs rows has to check for them
// itself.
bool only_text(const e2e::Run& run) {
    for (const e2e::Row& row : run.rows)
        if (row.mode != "text")
            return false;
    return true;
}

// Counts distinct colours by packing each three-byte pixel into one number. The i + 2 bound keeps
// an incomplete last pixel from being read.
std::size_t colours(const e2e::Picture& picture) {
    std::set<uint32_t> seen;
    for (std::size_t i = 0; i + 2 < picture.rgb.size(); i += 3)
        seen.insert(uint32_t(picture.rgb[i]) << 16 | uint32_t(picture.rgb[i + 1]) << 8 |
                    picture.rgb[i + 2]);
    return seen.size();
}

TEST(Cards, DefaultTakes320x240x32WithoutTheSetupScreen) {
    E2E_REQUIRE_DATA();
    std::string expected;
    // The first match in the card's own order is the expected one, so the loop stops there even if
    // a later mode has the same size and depth.
    for (const machine::CardMode& listed : card("default").modes) {
        machine::CardMode m = machine::resolved_mode(listed);
        if (m.width == 320 && m.height == 240 && m.bpp == 32 && (m.attributes & 0x80)) {
            expected = mode_name(m);
            break;
        }
    }
    ASSERT_NE(expected, "") << "the default card lists no 320x240x32 mode";
    e2e::Run run = e2e::run(e2e::request({"--card", "default", "--max-frames", "150"}));
    // Status 3 is how a run ends when it reaches its --max-frames limit, here after exactly 150
    // rows.
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_NE(run.out.find("\nbefore LockLinearMemory "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\nafter LockLinearMemory"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("SETUP"), std::string::npos);
    ASSERT_EQ(run.rows.size(), 150u);
    // No other graphics mode may appear on the way, not even for one frame; the check on the last
    // row then shows that the expected mode was reached.
    for (const std::string& mode : run.modes())
        EXPECT_TRUE(mode == "text" || mode == expected) << mode;
    EXPECT_EQ(run.last()->mode, expected);
} // namespace

class SetupScreenCards : public testing::TestWithParam<const char*> {};

// The run has neither keys nor a frame limit, so it ends with status 4 while the setup screen
// still waits. The missing LockLinearMemory line shows that the show had not got as far as locking
// its memory.
TEST_P(SetupScreenCards, WaitForAKeyInTextMode) {
    E2E_REQUIRE_DATA();
    e2e::Run run = e2e::run(e2e::request({"--card", GetParam()}));
    EXPECT_EQ(run.status, 4) << run.err;
    EXPECT_EQ(run.out.find("before LockLinearMemory"), std::string::npos);
    ASSERT_FALSE(run.rows.empty());
    EXPECT_TRUE(only_text(run));
}

INSTANTIATE_TEST_SUITE_P(Shipped, SetupScreenCards,
                         testing::Values("nolfb", "wide", "vgaonly", "novesa"));

// A card without a VESA BIOS: the setup screen offers the VGA mode alone, its
// card row says why (the picture is the golden screen's), and Enter starts
// the show in mode 13h, frame for frame as on a VESA card's VGA entry.
TEST(Cards, NoVesaOffersTheVgaModeAloneAndRunsTheShowInIt) {
    E2E_REQUIRE_DATA();
    // A number before a key is the frame at which it arrives: Down at 20, Enter at 30.
    const std::vector<std::string> options = {"--max-frames", "300", "--keys", "20:down,30:enter"};
    std::vector<std::string> novesa = {"--card", "novesa"}, nolfb = {"--card", "nolfb"};
    novesa.insert(novesa.end(), options.begin(), options.end());
    // Frame 10 is captured because it comes before the first key, so the picture shows the setup
    // screen in its starting state.
    e2e::Run run = e2e::run(e2e::request(novesa, "10"));
    EXPECT_EQ(run.status, 3) << run.err;
    ASSERT_EQ(run.rows.size(), 300u);
    // Row 25 lies between the Down at 20 and the Enter at 30.
    EXPECT_EQ(run.rows[25].mode, "text") << "down on the only entry leaves the list as it is";
    EXPECT_EQ(run.last()->mode, "13h");

    ASSERT_TRUE(run.captures.count(10));
    std::optional<e2e::Picture> setup = e2e::read_picture(run.captures[10]);
    ASSERT_TRUE(setup);
    // Each golden cell is a 16-bit value, written low byte first as text memory holds it: 0x1F41
    // becomes 0x41, then 0x1F. The 2000 cells fill the 4000 bytes, which are then drawn by the
    // machine's own text scan-out for comparison.
    golden_screen::Cells cells = golden_screen::read_golden("novesa_start");
    uint8_t bytes[4000];
    for (int i = 0; i < 2000; i++)
        bytes[2 * i] = uint8_t(cells[i]), bytes[2 * i + 1] = uint8_t(cells[i] >> 8);
    machine::Image expected;
    machine::scan_out_text(bytes, expected);
    EXPECT_EQ(setup->width, expected.width);
    EXPECT_EQ(setup->height, expected.height);
    EXPECT_TRUE(setup->rgb == expected.rgb) << "the setup screen is not the golden novesa_start";

    // The same keys on nolfb: its cursor moves to entry 1, so go back up first.
    nolfb.insert(nolfb.end(), {"--max-frames", "300", "--keys", "20:down,25:up,30:enter"});
    // Enter arrives at frame 30 in both runs, so the shows start together and rows can be compared
    // by index. The row count is asserted first because the loop indexes both runs.
    e2e::Run vga = e2e::run(e2e::request(nolfb));
    ASSERT_EQ(vga.rows.size(), 300u);
    // Counting the compared frames keeps the loop from passing with nothing compared. About 270
    // frames follow the Enter, so asking for more than 250 leaves some twenty for the start.
    std::size_t shown = 0;
    for (std::size_t i = 0; i < run.rows.size(); i++) {
        if (run.rows[i].mode != "13h")
            continue;
        shown++;
        EXPECT_EQ(vga.rows[i].mode, "13h") << "frame " << run.rows[i].frame;
        EXPECT_EQ(run.rows[i].hash, vga.rows[i].hash) << "frame " << run.rows[i].frame;
    }
    EXPECT_GT(shown, 250u);
}

// Other tests lean on these sizes: entry 20 exists on "wide" because it has at least 35 entries,
// and sixty downs overrun it because it has at most 45.
TEST(Cards, ShippedListsHaveTheSizesTheyAreFor) {
    EXPECT_EQ(menu_entries("vgaonly").size(), 1u);
    EXPECT_GE(menu_entries("wide").size(), 35u);
    EXPECT_LE(menu_entries("wide").size(), 45u);
    EXPECT_GT(menu_entries("nolfb").size(), 1u);
    EXPECT_LT(menu_entries("nolfb").size(), 20u);
}

// The entry is a function because its index depends on the card's list, which is read only when
// the test runs. It may return -1 when no entry fits.
struct Choice {
    const char* card;
    const char* what;
    std::function<int(const std::vector<std::string>&)> entry;
};

class ChooseEntry : public testing::TestWithParam<Choice> {};

// Works out the entry's index from the card profile, presses Down that many times and Enter, then
// checks the mode, the picture's size and its hash on the last frame.
TEST_P(ChooseEntry, SetsThatEntrysMode) {
    E2E_REQUIRE_DATA();
    const Choice& choice = GetParam();
    std::vector<std::string> entries = menu_entries(choice.card);
    int entry = choice.entry(entries);
    // Stops on the -1 of first_entry before it can be used as an index.
    ASSERT_GE(entry, 0) << choice.card << " has no entry for " << choice.what;
    ASSERT_LT(entry, static_cast<int>(entries.size()));
    e2e::Run run = e2e::run(e2e::request(
        {"--card", choice.card, "--max-frames", "120", "--keys", downs_then(entry, "enter")},
        "120"));
    EXPECT_EQ(run.status, 3) << run.err;
    ASSERT_EQ(run.rows.size(), 120u);
    EXPECT_EQ(run.last()->mode, entries[static_cast<std::size_t>(entry)]) << choice.what;
    // The captured frame is also the run's last, so the picture and the last row describe the same
    // frame and their hashes can be compared.
    ASSERT_TRUE(run.captures.count(120));
    std::optional<e2e::Picture> picture = e2e::read_picture(run.captures[120]);
    ASSERT_TRUE(picture);
    std::optional<std::pair<int, int>> size = e2e::mode_size(run.last()->mode);
    ASSERT_TRUE(size);
    EXPECT_EQ(picture->width, size->first);
    EXPECT_EQ(picture->height, size->second);
    EXPECT_EQ(picture->hash, run.last()->hash);
    // The show is on screen: a palette is loaded and a picture presented.
    EXPECT_GT(colours(*picture), 8u) << choice.what;
}

int vga(const std::vector<std::string>&) {
    return 0;
}
// The returned function holds its own copy of bpp, so it stays valid after this call, when the
// test calls it later.
std::function<int(const std::vector<std::string>&)> depth(int bpp) {
    return [bpp](const std::vector<std::string>& e) {
        return first_entry(e, [bpp](int, int, int b) { return b == bpp; });
    };
}
int size640(const std::vector<std::string>& e) {
    return first_entry(e, [](int w, int h, int) { return w == 640 && h == 480; });
}

int entry20(const std::vector<std::string>&) {
    return 20;
}
int entry1(const std::vector<std::string>&) {
    return 1;
}
// On a list with the VGA entry alone this gives 0.
int last_entry(const std::vector<std::string>& e) {
    return static_cast<int>(e.size()) - 1;
}

const Choice kChoices[] = {
    {"nolfb", "the VGA entry", vga},        {"vgaonly", "the VGA entry", vga},
    {"nolfb", "an 8-bit mode", depth(8)},   {"nolfb", "a 16-bit mode", depth(16)},
    {"nolfb", "a 24-bit mode", depth(24)},  {"nolfb", "a 640x480 mode", size640},
    {"wide", "an 8-bit mode", depth(8)},    {"wide", "a 24-bit mode", depth(24)},
    {"wide", "a 640x480 mode", size640},    {"wide", "entry 20, after scrolling", entry20},
    {"wide", "the last entry", last_entry},
};

// Cards repeat in the table, so the index makes each name unique, as in nolfb_0 and vgaonly_1. The
// descriptions cannot serve as names because they contain spaces, which GoogleTest does not accept
// there.
std::string choice_name(const testing::TestParamInfo<Choice>& info) {
    return std::string(info.param.card) + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Table, ChooseEntry, testing::ValuesIn(kChoices), choice_name);

// The entry function gives the index where the cursor must stand when Enter arrives; the test uses
// it without a range check, so it must lie within the card's list.
struct KeysCase {
    const char* card;
    const char* keys; // "60 downs": sixty downs, then Enter
    std::function<int(const std::vector<std::string>&)> entry;
};

class SetupKeys : public testing::TestWithParam<KeysCase> {};

TEST_P(SetupKeys, OtherKeysLeaveTheListAndTheCursorStopsAtItsEnds) {
    E2E_REQUIRE_DATA();
    std::vector<std::string> entries = menu_entries(GetParam().card);
    int entry = GetParam().entry(entries);
    std::string keys = GetParam().keys;
    // The short form stands for a key list too long to write in the table.
    if (keys == "60 downs")
        keys = downs_then(60, "enter");
    e2e::Run run =
        e2e::run(e2e::request({"--card", GetParam().card, "--max-frames", "60", "--keys", keys}));
    EXPECT_EQ(run.status, 3) << run.err;
    ASSERT_FALSE(run.rows.empty());
    EXPECT_EQ(run.last()->mode, entries[static_cast<std::size_t>(entry)]) << keys;
}

// From entry 0, "down,down,up" goes 1, 2, 1. Two ups on nolfb must stay at 0, and three downs on
// vgaonly too. Wrapping round would show on nolfb, where up from the top would land on another
// entry.
const KeysCase kKeyCases[] = {
    {"nolfb", "x,tab,space,f1,left,right,enter", vga},
    {"nolfb", "up,up,enter", vga},
    {"nolfb", "down,x,f12,enter", entry1},
    {"nolfb", "down,down,up,enter", entry1},
    {"vgaonly", "down,down,down,enter", vga},
    {"wide", "60 downs", last_entry},
};

INSTANTIATE_TEST_SUITE_P(Table, SetupKeys, testing::ValuesIn(kKeyCases));

TEST(Cards, FrameKeysArriveAtTheirFrames) {
    E2E_REQUIRE_DATA();
    std::vector<std::string> entries = menu_entries("wide");
    // Entry 2 is used as an index below, so the list must have at least three entries.
    ASSERT_GT(entries.size(), 2u);
    e2e::Run run = e2e::run(e2e::request(
        {"--card", "wide", "--max-frames", "150", "--keys", "30:down,45:down,60:enter"}));
    EXPECT_EQ(run.status, 3) << run.err;
    ASSERT_EQ(run.rows.size(), 150u);
    for (const e2e::Row& row : run.rows) {
        if (row.frame < 60) {
            EXPECT_EQ(row.mode, "text") << "frame " << row.frame;
        }
    }
    // The downs at 30 and 45 put the cursor on entry 2, and the Enter at 60 must take effect in
    // that same frame's row.
    EXPECT_EQ(run.rows[60].mode, entries[2]);
    EXPECT_EQ(run.last()->mode, entries[2]);
}

TEST(Cards, EscInTheSetupScreenEndsTheShow) {
    E2E_REQUIRE_DATA();
    // The three cases press Esc at once, after moving the cursor, and at a set frame while the
    // screen is waiting.
    for (const char* keys : {"esc", "down,down,esc", "20:up,40:esc"}) {
        e2e::Run run =
            e2e::run(e2e::request({"--card", "nolfb", "--max-frames", "500", "--keys", keys}));
        EXPECT_EQ(run.status, 1) << keys;
        EXPECT_NE(run.out.find("\nAaaarrrgggghhh...ESC !!!!!\n"), std::string::npos) << run.out;
        EXPECT_TRUE(only_text(run)) << keys;
        // Fewer rows than the limit show that Esc ended the run and not --max-frames.
        EXPECT_LT(run.rows.size(), 500u) << keys;
    }
}

TEST(Cards, CrowdedEndsWithTheOverflowMessage) {
    E2E_REQUIRE_DATA();
    e2e::Run run = e2e::run(e2e::request({"--card", "crowded", "--max-frames", "500"}));
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string message = "\nError..more than 100 modes";
    // Without this check, output shorter than the message would make the unsigned subtraction
    // below wrap round.
    ASSERT_GE(run.out.size(), message.size());
    // The message must be the very last output, with not even a newline after it.
    EXPECT_EQ(run.out.substr(run.out.size() - message.size()), message) << run.out;
    EXPECT_TRUE(only_text(run));
    EXPECT_EQ(run.err, "");
}

TEST(Cards, ShortMemoryEndsBeforeTheActs) {
    E2E_REQUIRE_DATA();
    // From no memory upward: first the text layer cannot be had, then the
    // back buffer, then the show runs.
    enum Outcome { TextLayer, BackBuffer, Runs };
    // Holds an outcome only when it differs from the one before, so text layer, text layer, back
    // buffer is kept as two. Falling back to an earlier outcome with more memory would add an
    // entry and fail the final comparison.
    std::vector<Outcome> seen;
    // Goes from 0 to 8 megabytes in steps of an eighth. Three decimals write each step exactly: 3
    // becomes "0.375".
    for (int eighths = 0; eighths <= 64; eighths++) {
        char megabytes[16];
        std::snprintf(megabytes, sizeof megabytes, "%.3f", eighths / 8.0);
        e2e::Run run = e2e::run(e2e::request({"--memory", megabytes, "--max-frames", "5"}));
        Outcome outcome;
        if (run.status == 3) {
            outcome = Runs;
        } else {
            EXPECT_EQ(run.status, 1) << megabytes << " MB: " << run.out;
            EXPECT_TRUE(only_text(run)) << megabytes << " MB";
            bool text_layer = run.out.find("text layer") != std::string::npos;
            bool back_buffer = run.out.find("back buffer") != std::string::npos;
            // As the two are bools, unequal means that exactly one of the messages was printed.
            EXPECT_NE(text_layer, back_buffer) << megabytes << " MB: " << run.out;
            outcome = text_layer ? TextLayer : BackBuffer;
        }
        if (seen.empty() || seen.back() != outcome)
            seen.push_back(outcome);
        // The first size that runs ends the search. If none up to 8 megabytes does, Runs is absent
        // from the list and the comparison fails.
        if (outcome == Runs)
            break;
    }
    EXPECT_EQ(seen, (std::vector<Outcome>{TextLayer, BackBuffer, Runs}));
}

} // namespace
