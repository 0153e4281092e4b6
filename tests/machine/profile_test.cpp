// profile_test.cpp: the card profile reader and the shipped profiles.
#include <gtest/gtest.h>

#include "machine/card.h"

namespace {

using namespace std::literals;
using machine::CardProfile;
using machine::parse_card_profile;

const char* const kHeader = "vbe 2.0\noem Test Card\nmemory 4096\nlfb 0xE0000000\n";

// Modes are checked by their place in the text, not by number: modes[0] is 0x111 and modes[5] is
// 0x102. Most lines leave out pitch, colour layout and attributes, to show what the reader fills
// in from the depth.
TEST(CardProfile, ParsesHeaderAndModesWithDefaults) {
    std::string text = std::string(kHeader) +
                       "# a comment\n"
                       "vendor Maker\n"
                       "modelist block   # trailing comment\n"
                       "vbe2strings no\n"
                       "mode 0x111 640 480 16\n"
                       "mode 0x110 640 480 15 nolfb\n"
                       "mode 0x112 640 480 24 pitch=4096 attr=0x9F model=6\n"
                       "mode 0x113 320 240 32 red=8@0 green=8@8 blue=8@16 rsvd=8@24\n"
                       "mode 0x101 640 480 8\n"
                       "mode 0x102 100 10 12\n"
                       "mode 0x103 101 10 4\n";
    auto result = parse_card_profile(text, "cards/test.card");
    ASSERT_TRUE(result.card) << result.error;
    const CardProfile& card = *result.card;
    // The name comes from the path, without folder and extension.
    EXPECT_EQ(card.name, "test");
    EXPECT_EQ(card.vbe_version, 0x0200);
    EXPECT_EQ(card.oem, "Test Card");
    EXPECT_EQ(card.vendor, "Maker");
    EXPECT_EQ(card.total_memory_kb, 4096u);
    EXPECT_EQ(card.lfb_base, 0xE0000000u);
    EXPECT_TRUE(card.mode_list_in_block);
    EXPECT_FALSE(card.vbe2_strings_in_block);
    ASSERT_EQ(card.modes.size(), 7u);
    EXPECT_EQ(card.modes[5].pitch, 200) << "12 bits take two bytes a pixel";
    EXPECT_EQ(card.modes[5].red_size, 4);
    // An odd width rounds up: 101 pixels at two a byte need 51 bytes.
    EXPECT_EQ(card.modes[6].pitch, 51) << "4 bits: two pixels a byte";
    EXPECT_EQ(card.modes[6].memory_model, 3);
    const auto& m16 = card.modes[0];
    EXPECT_EQ(m16.number, 0x111);
    // 640 pixels of two bytes each.
    EXPECT_EQ(m16.pitch, 1280);
    EXPECT_EQ(m16.attributes, 0x9B);
    EXPECT_EQ(m16.memory_model, 6);
    // Sixteen bits default to 5:6:5 with blue lowest, so green starts at bit 5 and red at bit 11.
    EXPECT_EQ(m16.red_size, 5);
    EXPECT_EQ(m16.red_pos, 11);
    EXPECT_EQ(m16.green_size, 6);
    EXPECT_EQ(m16.green_pos, 5);
    EXPECT_EQ(m16.blue_size, 5);
    EXPECT_EQ(m16.blue_pos, 0);
    const auto& m15 = card.modes[1];
    EXPECT_FALSE(m15.lfb);
    // Bit 7 of the attributes marks a linear frame buffer. Without it, the default 0x9B becomes
    // 0x1B.
    EXPECT_EQ(m15.attributes, 0x1B);
    EXPECT_EQ(m15.red_pos, 10);
    // Fifteen bits are 5:5:5, which leaves bit 15 as the one reserved bit.
    EXPECT_EQ(m15.rsvd_size, 1);
    EXPECT_EQ(m15.rsvd_pos, 15);
    EXPECT_EQ(card.modes[2].pitch, 4096);
    // An attr= option replaces the default attributes, just as pitch= replaces the computed 640 *
    // 3 = 1920.
    EXPECT_EQ(card.modes[2].attributes, 0x9F);
    EXPECT_EQ(card.modes[3].red_pos, 0);
    EXPECT_EQ(card.modes[3].blue_pos, 16);
    EXPECT_EQ(card.modes[4].memory_model, 4);
    // Pixels of 8 bits are palette indexes, so there are no colour fields to describe.
    EXPECT_EQ(card.modes[4].red_size, 0);
}

// The carriage return has to be dropped along with the outer blanks, or the last option would read
// as "nolfb\r" and be refused. Blanks inside a text value are kept, hence the two spaces in the
// name.
TEST(CardProfile, WindowsLineEndsAndBlankLines) {
    auto result = parse_card_profile(
        "vbe 2.0\r\n\r\n  oem  Spaced  Card \r\nmemory 1024\r\nlfb 0xE0000000\r\n"
        "   # only a comment\r\nmode 0x101 640 480 8 nolfb\r\n",
        "crlf.card");
    ASSERT_TRUE(result.card) << result.error;
    EXPECT_EQ(result.card->oem, "Spaced  Card");
    ASSERT_EQ(result.card->modes.size(), 1u);
    EXPECT_FALSE(result.card->modes[0].lfb);
}

// What real BIOSes do that the common case does not.
TEST(CardProfile, RealBiosQuirks) {
    std::string text = "vbe 3.0\noem " + std::string(68, 'O') +
                       "\nmemory 4096\nlfb 0xE0000000\n"
                       "modelist block 0x40\n"
                       "vbe2fields asked\n"
                       "mode 0x100 80 25 4 model=0 nolfb\n"
                       "mode 0x101 640 480 8\n"
                       "mode 0x102 3840 2160 32\n"
                       "mode 0x103 640 480 16 nolfb phys=0xE0000000\n"
                       "mode 0x104 640 480 32 noinfo\n";
    auto result = parse_card_profile(text, "quirks.card");
    ASSERT_TRUE(result.card) << result.error;
    const CardProfile& card = *result.card;
    // The long OEM text must come through uncut.
    EXPECT_EQ(card.oem.size(), 68u);
    EXPECT_TRUE(card.mode_list_in_block);
    // The optional number after "block" sets where the list starts in the info block.
    EXPECT_EQ(card.mode_list_offset, 0x40);
    EXPECT_FALSE(card.vbe2_fields_for_any_caller);
    ASSERT_EQ(card.modes.size(), 5u);
    EXPECT_EQ(card.modes[0].memory_model, 0) << "model=0 is text, not the default";
    EXPECT_EQ(card.modes[1].memory_model, 4);
    EXPECT_EQ(card.modes[2].height, 2160);
    EXPECT_EQ(card.modes[2].pitch, 3840 * 4);
    // A mode without a linear frame buffer may still report an address, given with phys=. The
    // field stays unset for modes that do not use the option.
    EXPECT_EQ(card.modes[3].phys_base, 0xE0000000u);
    EXPECT_FALSE(card.modes[1].phys_base);
    EXPECT_TRUE(card.modes[4].info_fails);
    EXPECT_FALSE(card.modes[3].info_fails);

    // With "vbe none" the keys that describe a VESA BIOS, oem and lfb among them, are no longer
    // required. The second text shows that memory may be left out too.
    auto none = parse_card_profile("vbe none  # an ISA card\nmemory 256\n", "none.card");
    ASSERT_TRUE(none.card) << none.error;
    EXPECT_EQ(none.card->vbe_version, machine::kNoVbe);
    EXPECT_TRUE(none.card->modes.empty());
    EXPECT_EQ(none.card->total_memory_kb, 256u);
    auto bare = parse_card_profile("vbe none\n", "bare.card");
    ASSERT_TRUE(bare.card) << bare.error;
}

// The major version goes in the high byte and the minor in the low one, so 1.2 becomes 0x0102. A
// hexadecimal word is taken as it stands.
TEST(CardProfile, VersionForms) {
    for (auto [word, version] :
         {std::pair{"1.2", 0x0102}, std::pair{"3.0", 0x0300}, std::pair{"0x0200", 0x0200}}) {
        std::string text = std::string("vbe ") + word + "\noem X\nmemory 1024\nlfb 0xE0000000\n";
        auto result = parse_card_profile(text, "v.card");
        ASSERT_TRUE(result.card) << result.error;
        EXPECT_EQ(result.card->vbe_version, version) << word;
    }
}

struct BadCase {
    // A std::string and not a C string, because one case has a zero byte in the middle.
    std::string body;
    // Counted from 1 over the whole text, including any header put in front.
    int line;
    // A part of the message that must appear somewhere after the file and line.
    const char* says;
};

TEST(CardProfile, BadLinesNameFileAndLine) {
    const BadCase cases[] = {
        {"colour red\n", 5, "unknown key 'colour'"},
        {"mode 0x100 640 480\n", 5, "mode needs NUMBER WIDTH HEIGHT BPP"},
        {"mode 0x100 640 48o 8\n", 5, "bad number '48o' for height"},
        {"mode 0x100 0 480 8\n", 5, "width 0 out of range"},
        {"mode 0x100 640 480 33\n", 5, "bits per pixel 33 out of range"},
        {"mode 0x100 640 480 8\n\nmode 0x100 320 200 8\n", 7, "duplicate mode number 0x100"},
        {"mode 0x100 640 480 8 sparkle\n", 5, "unknown mode option 'sparkle'"},
        {"mode 0x100 640 480 16 pitch=1000\n", 5, "narrower than the row"},
        {"mode 0x100 640 480 16 red=5\n", 5, "red must be SIZE@POSITION"},
        {"mode 0x100 640 480 16 red=20@20\n", 5, "beyond bit 31"},
        {"mode 0xFFFF 640 480 8\n", 5, "mode number 0xFFFF out of range"},
        {"memory 2048\n", 5, "duplicate key 'memory'"},
        {"modelist attic\n", 5, "modelist must be rom or block"},
        {"vbe2strings maybe\n", 5, "vbe2strings must be yes or no"},
        {"vendor\n", 5, "missing text for vendor"},
        {"product " + std::string(128, 'p') + "\n", 5, "longer than 127"},
        // the four strings copied to 100h must fit its 256 bytes: 10 + 128 + 128 are more
        {"vendor " + std::string(127, 'v') + "\nproduct " + std::string(127, 'p') + "\n", 6,
         "beyond the 256 at offset 100h"},
        {"modelist block 0x20\n", 5, "modelist offset 0x20 out of range"},
        {"modelist block 0x100\n", 5, "modelist offset 0x100 out of range"},
        {"modelist rom 0x40\n", 5, "takes exactly one value"},
        {"modelist block 0x40 0x50\n", 5, "takes exactly one value"},
        {"vbe2fields sometimes\n", 5, "vbe2fields must be always or asked"},
        {"mode 0x100 640 480 8 phys=0xE0000000\n", 5, "phys= is for a mode without"},
        {"mode 0x100 640 480 8 nolfb phys=0x1E0000000\n", 5, "phys 0x1E0000000 out of range"},
        {"mode 0x100 640 480 8 nolfb phys=\n", 5, "bad number '' for phys"},
        {"mode 0x100 640 480 8 model=256\n", 5, "model 256 out of range"},
        {"mode 0x100 640 4097 8\n", 5, "height 4097 out of range"},
        {"mode 0x100 640 480 8 noinfo=1\n", 5, "unknown mode option 'noinfo=1'"},
        {"junk\x01\x02\x03\n", 5, "unknown key"},
        {std::string("a\0b\n"sv), 5, "binary data"},
    };
    for (const BadCase& c : cases) {
        std::string text = std::string(kHeader) + std::string(c.body); // header: 4 lines
        auto result = parse_card_profile(text, "cards/bad.card");
        EXPECT_FALSE(result.card) << c.body;
        std::string want = "cards/bad.card:" + std::to_string(c.line) + ": ";
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(result.error.rfind(want, 0), 0u) << result.error;
        EXPECT_NE(result.error.find(c.says), std::string::npos) << result.error;
    }
}

// These texts stand alone, without the shared header. A missing key has no line of its own and is
// reported at the last line, so a three-line text gives 3 and an empty one gives 1.
TEST(CardProfile, HeaderErrors) {
    const BadCase cases[] = {
        {"vbe 2.0\noem X\nmemory 1024\n", 3, "missing required key 'lfb'"},
        {"oem X\nmemory 1024\nlfb 0xE0000000\n", 3, "missing required key 'vbe'"},
        {"", 1, "missing required key 'vbe'"},
        {"vbe 4.0\n", 1, "vbe major version 4 out of range"},
        {"vbe 2.0\noem X\nmemory 1000\nlfb 0xE0000000\n", 3, "multiple of 64"},
        {"vbe 2.0\noem X\nmemory 1024\nlfb 0x80000\n", 4, "lfb 0x80000 out of range"},
        {"vbe 2.0\noem X\nmemory 1024\nlfb 0xFF800000\n", 4, "beyond 4 GB"},
        {"vbe 2.0\noem X\nmemory 1024 KB\n", 3, "takes exactly one value"},
        {"vbe none\noem X\n", 2, "'oem' describes a VESA BIOS, and this card has none"},
        {"vbe none\nmemory 256\nlfb 0xE0000000\n", 3, "'lfb' describes a VESA BIOS"},
        {"vbe none\nvbe2fields asked\n", 2, "'vbe2fields' describes a VESA BIOS"},
        {"vbe none\nmemory 256\n\nmode 0x13 320 200 8\n", 4, "lists no modes"},
        {"vbe nothing\n", 1, "bad number 'nothing' for vbe version"},
    };
    for (const BadCase& c : cases) {
        auto result = parse_card_profile(c.body, "h.card");
        EXPECT_FALSE(result.card) << c.body;
        std::string want = "h.card:" + std::to_string(c.line) + ": ";
        EXPECT_EQ(result.error.rfind(want, 0), 0u) << result.error;
        EXPECT_NE(result.error.find(c.says), std::string::npos) << result.error;
    }
}

// Two limits apply: the total number of modes, and the room for the mode list when it sits inside
// the info block.
TEST(CardProfile, TooManyModes) {
    std::string text = kHeader;
    for (int i = 0; i < 256; i++)
        text += "mode " + std::to_string(0x100 + i) + " 320 200 8\n";
    auto result = parse_card_profile(text, "many.card");
    ASSERT_FALSE(result.card);
    EXPECT_EQ(result.error, "many.card:260: more than 255 modes");

    std::string block = std::string(kHeader) + "modelist block\n";
    // Far fewer modes are too many here. 111 numbers of two bytes and the two-byte end mark take
    // 224 bytes of a 256-byte block that also holds the fixed fields.
    for (int i = 0; i < 111; i++)
        block += "mode " + std::to_string(0x100 + i) + " 320 200 8\n";
    result = parse_card_profile(block, "block.card");
    ASSERT_FALSE(result.card);
    // The error points at the modelist line, 5, and not at one of the modes.
    EXPECT_EQ(result.error.rfind("block.card:5: ", 0), 0u) << result.error;
}

// A bare name is looked up in the given folder with .card added, as the error for the missing one
// shows. A path is used directly, so the folder "nowhere" does no harm.
TEST(CardProfile, LoadByNameOrPath) {
    auto by_name = machine::load_card_profile("default", AFTERGLOW_CARDS_DIR);
    ASSERT_TRUE(by_name.card) << by_name.error;
    EXPECT_EQ(by_name.card->name, "default");
    auto by_path =
        machine::load_card_profile(std::string(AFTERGLOW_CARDS_DIR) + "/wide.card", "nowhere");
    ASSERT_TRUE(by_path.card) << by_path.error;
    EXPECT_EQ(by_path.card->name, "wide");
    auto missing = machine::load_card_profile("no-such-card", AFTERGLOW_CARDS_DIR);
    EXPECT_FALSE(missing.card);
    EXPECT_NE(missing.error.find("no-such-card.card: cannot open card profile"), std::string::npos)
        << missing.error;
}

// What each shipped profile lists, counted by hand from its file: modes in
// all, modes with a linear frame buffer, and those in 32 bits at 320 x 240.
// (What the show admits of them is checked where the show runs on them.)
struct ShippedCase {
    const char* name;
    // The last count is a subset of linear: a 320 x 240 mode in 32 bits without a linear frame
    // buffer is left out of it.
    std::size_t modes, linear, at320x240x32_linear;
};

// Editing a shipped profile means counting it again here. Note that a profile's name is no guide
// to its counts: nolfb still has 16 linear modes out of 17, and novesa lists none at all.
TEST(CardProfile, ShippedProfilesListWhatTheirFilesSay) {
    const ShippedCase cases[] = {
        {"default", 21, 21, 1},   {"nolfb", 17, 16, 0}, {"vgaonly", 10, 3, 0},
        {"crowded", 106, 104, 0}, {"wide", 45, 43, 0},  {"novesa", 0, 0, 0},
    };
    for (const ShippedCase& c : cases) {
        auto result = machine::load_card_profile(c.name, AFTERGLOW_CARDS_DIR);
        ASSERT_TRUE(result.card) << result.error;
        std::size_t linear = 0, exact = 0;
        for (const auto& m : result.card->modes) {
            // Adds 1 for each mode with attribute bit 7 set, so the count follows what the mode
            // reports and not the separate lfb field.
            linear += (m.attributes & 0x80) != 0;
            exact += m.width == 320 && m.height == 240 && m.bpp == 32 && (m.attributes & 0x80);
        }
        EXPECT_EQ(result.card->modes.size(), c.modes) << c.name;
        EXPECT_EQ(linear, c.linear) << c.name;
        EXPECT_EQ(exact, c.at320x240x32_linear) << c.name;
    }
}

// Pins the oddities that make these profiles useful as test cards, so that tidying up a card file
// cannot quietly remove them.
TEST(CardProfile, ShippedProfilesHaveTheirQuirks) {
    auto load = [](const char* name) {
        auto result = machine::load_card_profile(name, AFTERGLOW_CARDS_DIR);
        EXPECT_TRUE(result.card) << result.error;
        return *result.card;
    };
    CardProfile def = load("default");
    bool over_memory = false;
    for (const auto& m : def.modes)
        over_memory |= uint64_t(m.pitch) * m.height > uint64_t(def.total_memory_kb) * 1024;
    EXPECT_TRUE(over_memory) << "default lists a mode needing more memory than it has";

    CardProfile wide = load("wide");
    EXPECT_EQ(wide.vbe_version, 0x0300);
    EXPECT_TRUE(wide.mode_list_in_block);
    EXPECT_TRUE(wide.vbe2_strings_in_block);
    // Each flag is set if at least one mode matches, so the three properties may come from
    // different modes.
    bool pitch4096 = false, pitch5120 = false, has13 = false;
    for (const auto& m : wide.modes) {
        pitch4096 |= m.pitch == 4096;
        pitch5120 |= m.pitch == 5120;
        has13 |= m.number == 0x13;
    }
    EXPECT_TRUE(pitch4096 && pitch5120 && has13);
}

} // namespace
