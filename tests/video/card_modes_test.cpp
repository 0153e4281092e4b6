// card_modes_test.cpp: the show's mode discovery, automatic choice, mode
// setting and presentation on the emulated PC with the shipped card
// profiles, and every profile of the cards folder run through discovery.
#include <cstddef>
#include <set>

#include "machine/vbe.h"
#include "tests/video/on_machine.h"

namespace {

using namespace on_machine;

// The show's copies of the VESA blocks and the machine's BIOS lay out each
// field the show reads at the same offset.
#define SAME_OFFSET(SHOW, BIOS, FIELD) static_assert(offsetof(SHOW, FIELD) == offsetof(BIOS, FIELD))
// These checks run at compile time, so a field that moves in one of the two structures stops the
// build instead of letting discovery read a wrong value at run time.
SAME_OFFSET(VESA, machine::vbe::InfoBlock, VbeSignature);
SAME_OFFSET(VESA, machine::vbe::InfoBlock, VbeVersion);
SAME_OFFSET(VESA, machine::vbe::InfoBlock, OemStringPtr);
SAME_OFFSET(VESA, machine::vbe::InfoBlock, Capabilities);
SAME_OFFSET(VESA, machine::vbe::InfoBlock, VideoModePtr);
SAME_OFFSET(VESA, machine::vbe::InfoBlock, TotalMemory);
SAME_OFFSET(VESA, machine::vbe::InfoBlock, OemSoftwareRev);
SAME_OFFSET(VESA, machine::vbe::InfoBlock, OemVendorNamePtr);
SAME_OFFSET(VESA, machine::vbe::InfoBlock, OemProductNamePtr);
SAME_OFFSET(VESA, machine::vbe::InfoBlock, OemProductRevPtr);
SAME_OFFSET(VESA, machine::vbe::InfoBlock, Reserved);
SAME_OFFSET(VESA, machine::vbe::InfoBlock, OemData);
static_assert(sizeof(VESA) == sizeof(machine::vbe::InfoBlock));
SAME_OFFSET(VESAMODE, machine::vbe::ModeInfoBlock, ModeAttributes);
SAME_OFFSET(VESAMODE, machine::vbe::ModeInfoBlock, WinAAttributes);
SAME_OFFSET(VESAMODE, machine::vbe::ModeInfoBlock, WinBAttributes);
SAME_OFFSET(VESAMODE, machine::vbe::ModeInfoBlock, WinGranularity);
SAME_OFFSET(VESAMODE, machine::vbe::ModeInfoBlock, WinSize);
SAME_OFFSET(VESAMODE, machine::vbe::ModeInfoBlock, WinASegment);
SAME_OFFSET(VESAMODE, machine::vbe::ModeInfoBlock, WinBSegment);
SAME_OFFSET(VESAMODE, machine::vbe::ModeInfoBlock, WinFuncPtr);
SAME_OFFSET(VESAMODE, machine::vbe::ModeInfoBlock, BytesPerScanLine);
SAME_OFFSET(VESAMODE, machine::vbe::ModeInfoBlock, XResolution);
SAME_OFFSET(VESAMODE, machine::vbe::ModeInfoBlock, YResolution);
SAME_OFFSET(VESAMODE, machine::vbe::ModeInfoBlock, XCharSize);
SAME_OFFSET(VESAMODE, machine::vbe::ModeInfoBlock, YCharSize);
SAME_OFFSET(VESAMODE, machine::vbe::ModeInfoBlock, NumberOfPlanes);
SAME_OFFSET(VESAMODE, machine::vbe::ModeInfoBlock, BitsPerPixel);
SAME_OFFSET(VESAMODE, machine::vbe::ModeInfoBlock, NumberOfBanks);
SAME_OFFSET(VESAMODE, machine::vbe::ModeInfoBlock, MemoryModel);
SAME_OFFSET(VESAMODE, machine::vbe::ModeInfoBlock, BankSize);
SAME_OFFSET(VESAMODE, machine::vbe::ModeInfoBlock, NumberOfImagePages);
SAME_OFFSET(VESAMODE, machine::vbe::ModeInfoBlock, Reserved);
SAME_OFFSET(VESAMODE, machine::vbe::ModeInfoBlock, RedMaskSize);
SAME_OFFSET(VESAMODE, machine::vbe::ModeInfoBlock, RedFieldPosition);
SAME_OFFSET(VESAMODE, machine::vbe::ModeInfoBlock, GreenMaskSize);
SAME_OFFSET(VESAMODE, machine::vbe::ModeInfoBlock, GreenFieldPosition);
SAME_OFFSET(VESAMODE, machine::vbe::ModeInfoBlock, BlueMaskSize);
SAME_OFFSET(VESAMODE, machine::vbe::ModeInfoBlock, BlueFieldPosition);
SAME_OFFSET(VESAMODE, machine::vbe::ModeInfoBlock, RsvdMaskSize);
SAME_OFFSET(VESAMODE, machine::vbe::ModeInfoBlock, RsvdFieldPosition);
SAME_OFFSET(VESAMODE, machine::vbe::ModeInfoBlock, DirectColorModeInfo);
SAME_OFFSET(VESAMODE, machine::vbe::ModeInfoBlock, PhysBasePtr);
// The size equals the offset of the field after PhysBasePtr, which also rules out padding at the
// end of VESAMODE.
static_assert(sizeof(VESAMODE) == offsetof(machine::vbe::ModeInfoBlock, OffScreenMemOffset),
              "the show copies the block up to PhysBasePtr");
#undef SAME_OFFSET

// ---- discovery on each shipped card, against the modes worked out by hand
// from each card file (the VGA entry heads each menu list)

struct ShippedCase {
    // The profile's name serves twice: start() takes it, and it becomes the name of the test.
    const char* card;
    // The order counts as well as the numbers, since both lists are compared whole with what
    // vesa_entries() returns.
    std::vector<uint16_t> menu;      // 640 x 480, mask 29: the VESA entries after the VGA one
    std::vector<uint16_t> automatic; // 320 x 240, mask 16
};

// The lists stand in discovery order, which need not be numeric: default has 0x124 and 0x125
// before 0x120. For vgaonly and novesa the empty lists mean that the first search leaves the VGA
// entry alone in the table and the second leaves nothing.
const ShippedCase kShipped[] = {
    {"default",
     {0x100, 0x101, 0x10E, 0x10F, 0x111, 0x112, 0x124, 0x125, 0x120, 0x121, 0x122},
     {0x120, 0x121}},
    {"nolfb",
     {0x130, 0x131, 0x132, 0x101, 0x10E, 0x133, 0x134, 0x111, 0x10F, 0x135, 0x112, 0x120, 0x136,
      0x137},
     {0x120}},
    {"vgaonly", {}, {}},
    {"novesa", {}, {}},
    {"wide",
     {0x160, 0x161, 0x162, 0x163, 0x164, 0x165, 0x166, 0x167, 0x168, 0x169, 0x16A, 0x16B, 0x16C,
      0x16D, 0x16E, 0x16F, 0x170, 0x171, 0x172, 0x173, 0x174, 0x175, 0x176, 0x177, 0x178, 0x179,
      0x17A, 0x17B, 0x17C, 0x17D, 0x17E, 0x17F, 0x180, 0x181, 0x182, 0x183, 0x184, 0x185, 0x186},
     {0x172}},
};

// Reads the global table as the last discovery left it, in table order. The VGA entry is told
// apart by its flag, not by its place, so the same helper serves searches with and without that
// entry.
std::vector<uint16_t> vesa_entries() {
    std::vector<uint16_t> numbers;
    for (int i = 0; i < modeCount; i++)
        if (!ModeTable[i].isMode13h)
            numbers.push_back(ModeTable[i].modeNumber);
    return numbers;
}

class ShippedCard : public OnMachine, public ::testing::WithParamInterface<ShippedCase> {};

TEST_P(ShippedCard, AdmitsTheModesItIsFor) {
    const ShippedCase& c = GetParam();
    start(c.card);
    discover_modes(640, 480, 29);
    ASSERT_GE(modeCount, 1);
    EXPECT_EQ(ModeTable[0].isMode13h, 1);
    EXPECT_EQ(ModeTable[0].modeNumber, 0x13);
    EXPECT_EQ(vesa_entries(), c.menu);
    // Both searches use the same global table and count, so the count goes back to zero to keep
    // the 640 x 480 list out of the second result.
    modeCount = 0;
    discover_modes(320, 240, 16);
    EXPECT_EQ(vesa_entries(), c.automatic);
    // vesa_entries() skips a VGA entry and so could not reveal one; the bare count does. For
    // vgaonly it has to be 0.
    EXPECT_EQ(modeCount, static_cast<int>(c.automatic.size())) << "no VGA entry";
}

INSTANTIATE_TEST_SUITE_P(Cards, ShippedCard, ::testing::ValuesIn(kShipped),
                         [](const ::testing::TestParamInfo<ShippedCase>& info) {
                             // GoogleTest accepts letters, digits and underscores here, and each
                             // name has to be unique within the suite.
                             return std::string(info.param.card);
                         });

// Every profile of the folder, shipped or new: discovery ends, or stops at a
// full table, with a table the setup screen can show.
class EveryCard : public OnMachine, public ::testing::WithParamInterface<std::string> {};

// The end of the program reaches the test as an exception, so the checks after the try block run
// on the table in both cases, whether discovery returned or stopped at a full table.
TEST_P(EveryCard, DiscoveryGivesAListTheSetupScreenCanShow) {
    start(GetParam());
    try {
        discover_modes(640, 480, 29);
    } catch (const machine::ProgramEnd& end) {
        EXPECT_EQ(end.status, 0);
        EXPECT_EQ(modeCount, 100) << "only a full table ends discovery";
    }
    ASSERT_GE(modeCount, 1);
    EXPECT_EQ(ModeTable[0].isMode13h, 1);
    EXPECT_GT(strlen(cardText), 0u);
    EXPECT_LT(strlen(cardText), sizeof cardText);
    // Row 0 is the VGA entry, checked above, so the limits for VESA modes start at row 1.
    for (int i = 1; i < modeCount; i++) {
        const VIDMODE& m = ModeTable[i];
        EXPECT_EQ(m.isMode13h, 0);
        EXPECT_LE(m.xResolution, 640) << m.description;
        EXPECT_LE(m.yResolution, 480) << m.description;
        // 29 is 16 + 8 + 4 + 1, so a mode passes when its format shares at least one of these
        // bits; a format of 2 alone would fail.
        EXPECT_NE(m.pixelFormat & 29, 0) << m.description;
        // The depth is rounded up to whole bytes: 15 bits give (15 + 7) / 8 = 2, so a row of 640
        // pixels needs at least 1280 bytes. Longer scan lines are allowed.
        EXPECT_GE(m.bytesPerScanLine, m.xResolution * ((m.bitsPerPixel + 7) / 8)) << m.description;
        EXPECT_LT(strlen(m.description), 60u) << "fits a list row: " << m.description;
    }
}

INSTANTIATE_TEST_SUITE_P(Folder, EveryCard, ::testing::ValuesIn(every_card()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             // A profile's file name has to keep to GoogleTest's rule for test
                             // names: letters, digits and underscores.
                             return info.param;
                         });

TEST_F(OnMachine, DefaultCardDescriptionsAndCardText) {
    start("default");
    discover_modes(640, 480, 29);
    // The comparison is exact, so the space at the end counts too.
    EXPECT_STREQ(cardText, "Afterglow Virtual VGA with 4096KB. [VESA] 0200 ");
    int i = index_of(0x111);
    // Stops the test before a negative index could be used on ModeTable.
    ASSERT_GE(i, 0);
    // Width and height are padded to four places and the depth to two, which keeps the columns of
    // the list aligned: 480 becomes " 480", and the 8 below becomes " 8".
    EXPECT_STREQ(ModeTable[i].description, " 640 x  480 x16-bpp, e0000000, Direct 15/16/24/32 bit");
    i = index_of(0x101);
    ASSERT_GE(i, 0);
    EXPECT_STREQ(ModeTable[i].description, " 640 x  480 x 8-bpp, e0000000, Packed pixels");
}

TEST_F(OnMachine, WideCardListInsideTheBlock) {
    start("wide");
    discover_modes(640, 480, 29);
    int i = index_of(0x176);
    ASSERT_GE(i, 0);
    // Twice the 640 * 4 = 2560 bytes that the pixels need, so the length of a row has to come from
    // the mode's block and cannot be worked out from its width.
    EXPECT_EQ(ModeTable[i].bytesPerScanLine, 5120);
    EXPECT_EQ(ModeTable[i].frameBuffer, 0xF0000000u);
}

TEST_F(OnMachine, NoVesaCardRowSaysSo) {
    start("novesa");
    discover_modes(640, 480, 29);
    EXPECT_STREQ(cardText, "This card has no VESA BIOS: only the VGA mode is offered");
}

// What real BIOSes do, through the show's discovery.
TEST_F(OnMachine, RealBiosQuirksReachTheShow) {
    // The profile is written out here, so the test depends on no file of the cards folder. Each
    // mode line after the header brings one case, explained at the expected list below.
    machine::ProfileResult card = machine::parse_card_profile(
        "vbe 3.0\noem " + std::string(68, 'O') +
            "\nmemory 8192\nlfb 0xE0000000\nmodelist block 0x40\nvbe2fields asked\n"
            "mode 0x100 640 480 8 model=0\n"
            "mode 0x101 3840 2160 32\n"
            "mode 0x102 640 480 16 nolfb phys=0xD0000000\n"
            "mode 0x103 640 480 32 noinfo\n"
            "mode 0x104 320 200 16\n",
        "quirks");
    // A profile that does not parse has no card to dereference in the next line; the parser's
    // error is printed instead.
    ASSERT_TRUE(card.card) << card.error;
    start(*card.card);
    discover_modes(640, 480, 29);
    // The long name has to arrive uncut: 68 letters and the 26 characters after them make 94, and
    // the closing zero needs one more place in cardText.
    EXPECT_EQ(std::string(cardText), std::string(68, 'O') + " with 8192KB. [VESA] 0300 ");
    // 0x100 is text-model; 0x101 too large; 0x102 without a linear frame
    // buffer; 0x103 refused by the BIOS, so the show reads 0x102's answer
    // again from the block (the show does not look at the status) and drops it.
    EXPECT_EQ(vesa_entries(), (std::vector<uint16_t>{0x100, 0x104}));
    // The VGA entry and the two modes that were kept.
    ASSERT_EQ(modeCount, 3);
    EXPECT_STREQ(ModeTable[1].description, " 640 x  480 x 8-bpp, e0000000, Text");
}

TEST_F(OnMachine, CrowdedCardEndsDiscoveryAtTheHundredAndFirstMode) {
    start("crowded");
    try {
        menu_select_mode(640, 480, 29, &chosenMode);
        FAIL() << "discovery went on past 100 modes";
    } catch (const machine::ProgramEnd& end) {
        EXPECT_EQ(end.status, 0);
    }
    EXPECT_EQ(modeCount, 100);
    // Row 0 holds the VGA entry, so row 99 holds the 99th VESA mode. The 100th suitable one would
    // be entry 101, and that is where discovery ends the program.
    EXPECT_EQ(ModeTable[99].modeNumber, 0x1A2) << "the 99th of its 100 suitable modes";
    std::string console = pc->console_text();
    std::string tail = "\nError..more than 100 modes";
    // The sizes are unsigned: with a shorter console the subtraction below would wrap round to a
    // huge position.
    ASSERT_GE(console.size(), tail.size());
    EXPECT_EQ(console.substr(console.size() - tail.size()), tail);
}

// ---- automatic choice

TEST_F(OnMachine, DefaultCardTakes320By240By32WithoutAsking) {
    start("default");
    // Two modes of this card pass discovery with this size and mask, 0x120 and then 0x121. The
    // choice falls on the second, so being first in the table is not enough.
    ASSERT_EQ(auto_select_mode(320, 240, 16, &chosenMode), 1);
    EXPECT_EQ(chosenMode.modeNumber, 0x121);
    EXPECT_EQ(chosenMode.xResolution, 320);
    EXPECT_EQ(chosenMode.yResolution, 240);
    EXPECT_EQ(pc->console_text(), "\nbefore LockLinearMemory \nafter LockLinearMemory");
    // the frame buffer field now holds the mapping's linear address
    EXPECT_NE(chosenMode.frameBuffer, 0xE0000000u);
    // The whole frame, 320 * 240 * 4 = 307200 bytes, has to be reachable through the mapping, not
    // just its first byte.
    EXPECT_NE(pc_linear(chosenMode.frameBuffer, 320 * 240 * 4), nullptr);
}

TEST_F(OnMachine, NoLinear320By240By32MeansNoAutomaticChoice) {
    // nolfb and wide each have one mode that passes discovery, 0x120 and 0x172, and still give no
    // choice; vgaonly and novesa have no candidate at all.
    for (const char* card : {"nolfb", "vgaonly", "wide", "novesa"}) {
        start(card);
        EXPECT_EQ(auto_select_mode(320, 240, 16, &chosenMode), 0) << card;
        EXPECT_EQ(chosenMode.xResolution, 0) << card;
        EXPECT_EQ(pc->console_text(), "") << card;
        // Unbinds this card's machine before the next round starts another.
        pc_bind(nullptr);
    }
}

// ---- choosing and setting each kind of mode

class ChooseMode : public OnMachine {
  protected:
    // Chooses the entry of `number` (0x13: the VGA entry) on the setup screen
    // and sets it.
    void choose(const char* card, uint16_t number) {
        start(card);
        // This first search serves to find the row of the wanted mode; the state is then reset so
        // that choose_video_mode() starts afresh.
        discover_modes(640, 480, 29);
        int index = number == 0x13 ? 0 : index_of(number);
        ASSERT_GE(index, 0) << "mode " << number;
        reset_video_state();
        // One press of Down for each row below the first: 0x131 of nolfb is at index 2, so two
        // presses and Enter choose it. The keys are queued beforehand because the setup screen
        // reads them while it runs.
        keys(index, kDown);
        keys({kEnter});
        choose_video_mode();
        ASSERT_EQ(chosenMode.modeNumber, number);
        ASSERT_NE(backSurface.data32, nullptr);
        enter_display_mode(&chosenMode);
    }
    std::array<uint8_t, 3> dac(int index) {
        // Writing the index to 0x3C7 starts a read of the DAC; three reads of 0x3C9 then give red,
        // green and blue in turn, each from 0 to 63.
        pc_outp(0x3C7, static_cast<uint8_t>(index));
        std::array<uint8_t, 3> rgb;
        for (auto& v : rgb)
            v = pc->port_read(0x3C9);
        return rgb;
    }
};

TEST_F(ChooseMode, VgaEntryIsMode13hAndShowsTwoHundredRows) {
    choose("nolfb", 0x13);
    EXPECT_EQ(pc->display_mode().name(), "13h");
    EXPECT_EQ(chosenMode.frameBuffer, 0xA0000u); // never mapped
    EXPECT_EQ(screenSurface.rows[0], pc_linear(0xA0000, 64000));
    // Row 199 starts at 199 * 320 = 63680 and ends at 64000, the last byte shown in this mode.
    EXPECT_EQ(screenSurface.rows[199], pc_linear(0xA0000 + 199 * 320, 320));
    EXPECT_EQ(dac(164), (std::array<uint8_t, 3>{36, 36, 42}));
    // the last 40 rows of the frame never reach the screen
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 320; x++)
            backSurface.data32[y * 320 + x] = y < 200 ? 0x00FF0000 : 0x00FFFFFF;
    present_frame(&backSurface);
    const uint8_t* vga = pc_linear(0xA0000, 65536);
    // Entry 7 is the palette's pure red. White from rows 200 to 239, or a picture squeezed to fit,
    // would put other values among the 64000 bytes.
    for (int i = 0; i < 64000; i++)
        ASSERT_EQ(vga[i], 7) << "pixel " << i;
    restore_text_mode(&chosenMode);
    EXPECT_EQ(pc->display_mode().name(), "text");
}

TEST_F(ChooseMode, EightBitVesaModeLoadsThePalette) {
    choose("nolfb", 0x131);
    EXPECT_EQ(pc->display_mode().name(), "vbe:0x0131:320x240x8");
    EXPECT_EQ(dac(7), (std::array<uint8_t, 3>{63, 0, 0}));
    EXPECT_EQ(dac(164), (std::array<uint8_t, 3>{36, 36, 42}));
    // The last entry shows that the load runs to the end of the palette.
    EXPECT_EQ(dac(255), (std::array<uint8_t, 3>{63, 63, 63}));
}

// A mode number of the nolfb card and the name the machine reports once that mode is set.
struct DeepMode {
    uint16_t number;
    const char* name;
};

class DeepModes : public ChooseMode, public ::testing::WithParamInterface<DeepMode> {};

TEST_P(DeepModes, SetWithTheDacUntouchedAndTheFrameShown) {
    // The DAC is read on a machine of its own, before a mode is set. choose() then starts a new
    // one with the same card, so equal values mean that setting the mode loaded no palette.
    start("nolfb");
    std::array<uint8_t, 3> before = dac(164);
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
    ASSERT_EQ(image.width, chosenMode.xResolution);
    // The stripes are 40 pixels wide, blue first: 0 and 39 lie in stripe 0, 40 in stripe 1 and 300
    // in stripe 7, which is odd and so red. Row 10 exists in the 200-row mode as well.
    for (int x : {0, 39, 40, 300}) {
        const uint8_t* p = &image.rgb[(10 * image.width + x) * 3];
        bool red = (x / 40) % 2;
        EXPECT_EQ(p[0], red ? 255 : 0) << "x " << x;
        EXPECT_EQ(p[2], red ? 0 : 255) << "x " << x;
    }
    // Kept from before the return to text mode, because the last check needs the address that was
    // mapped.
    uint32_t mapped = chosenMode.frameBuffer;
    restore_text_mode(&chosenMode);
    EXPECT_EQ(pc->display_mode().name(), "text");
    EXPECT_EQ(pc_linear(mapped, 1), nullptr); // the mapping is released
}

// Two, three and four bytes a pixel; the last mode has 200 rows, fewer than the 240 of the frame.
INSTANTIATE_TEST_SUITE_P(Depths, DeepModes,
                         ::testing::Values(DeepMode{0x133, "vbe:0x0133:320x240x16"},
                                           DeepMode{0x135, "vbe:0x0135:320x240x24"},
                                           DeepMode{0x120, "vbe:0x0120:320x200x32"}));

class Doubled640 : public ChooseMode, public ::testing::WithParamInterface<const char*> {};

TEST_P(Doubled640, TwoFramesFillEveryPixelOneFillsHalf) {
    // wide: 640 x 480 x 32 with 5120-byte scan lines; nolfb: 1280
    const char* card = GetParam();
    choose(card, std::string(card) == "wide" ? 0x176 : 0x137);
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 320; x++)
            backSurface.data32[y * 320 + x] =
                0x00010101u * static_cast<uint32_t>((x + y) % 200 + 50);
    // Each frame pixel covers a 2 x 2 block of the screen. The values run from 50 to 249 and so
    // differ from the 0 of a pixel not yet drawn.
    auto expected = [](int x, int y) { return static_cast<uint8_t>((x / 2 + y / 2) % 200 + 50); };
    machine::Image image;
    present_frame(&backSurface);
    pc->scan_out(image);
    ASSERT_EQ(image.width, 640);
    ASSERT_EQ(image.height, 480);
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++) {
            uint8_t v = image.rgb[(y * 640 + x) * 3];
            // The first frame draws the pixels whose x + y is even, like the dark squares of a
            // chessboard: (0, 0) shows 50 while (1, 0) is still 0. One channel is enough to check,
            // as the picture is grey.
            ASSERT_EQ(v, (x + y) % 2 == 0 ? expected(x, y) : 0) << "(" << x << ", " << y << ")";
        }
    // The same picture again fills the other half, so present_frame() carries its phase from one
    // call to the next.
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
    // Less than the 320 * 240 * 4 = 307200 bytes of the back buffer, so its allocation fails
    // although the mode itself is found.
    config.heap_bytes = 100000;
    pc = std::make_unique<machine::Machine>(config);
    pc_bind(pc.get());
    reset_video_state();
    // No keys are queued: this card's mode is chosen without the setup screen.
    choose_video_mode();
    EXPECT_EQ(chosenMode.modeNumber, 0x121);
    EXPECT_EQ(backSurface.data32, nullptr);
    EXPECT_EQ(backSurface.XRES, 0);
    EXPECT_EQ(backSurface.YRES, 0);
}

} // namespace
