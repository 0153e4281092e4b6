// vesa_test.cpp: the mode filter, the descriptions, cardText and the bounds
// on what the BIOS hands over, against a small BIOS of the test's own.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/video/fake_pc.h"
#include "video/setup.h"
#include "video/vesa.h"

namespace {

// Runs mode discovery against an imitation video BIOS and checks which modes are admitted, what is
// recorded of each, and how strings and lists that are too long or oddly placed are handled. A
// test adds modes to a Bios, whose install lays the OEM string and the mode list into 1 MB of
// memory and hooks answer in as the interrupt handler. discover_modes reaches it through DPMI
// interrupt 31h and leaves its results in ModeTable, modeCount, modeNumbers and cardText. The
// table and its count are globals, so they are emptied before a discovery test begins. A few tests
// call the lower helpers directly and read the recorded registers.
struct Mode {
    uint16_t number;
    uint16_t width, height;
    uint8_t bpp;
    bool lfb = true;
    uint8_t model = 6;
    uint32_t base = 0xE0000000;
    // Zero means the bare row: the width times the whole bytes per pixel.
    uint16_t pitch = 0;
};

// A BIOS over 1 MB of conventional memory: its OEM string at 0x30000 and its
// mode list at 0x31000 (or wherever the test says).
struct Bios {
    std::string oem = "Test Card";
    bool oemTerminated = true;
    // This and listAt are linear addresses; answer splits them into segment and offset for the
    // BIOS's pointers.
    uint32_t oemAt = 0x30000;
    uint32_t listAt = 0x31000;
    uint16_t version = 0x0200;
    // Counted in units of 64 KB, so 32 shows up as 2048KB in the card text.
    uint16_t memory = 32;
    // Just the first four characters are handed over, with no zero after them.
    const char* signature = "VESA";
    std::vector<uint16_t> list; // written with 0xFFFF after it unless unterminated
    bool listTerminated = true;
    bool vesa = true; // false: a BIOS without the VESA extensions
    std::map<uint16_t, Mode> modes;

    // The map answers questions about a mode, while the list sets which numbers are offered and in
    // what order. Adding a number twice replaces its mode but lists it twice.
    void add(const Mode& mode) {
        modes[mode.number] = mode;
        list.push_back(mode.number);
    }

    // Copies the string and the list into freshly zeroed memory, so it must run after the last add
    // and again after either changes. Whatever a test writes into memory itself has to come later.
    // The version, memory size, signature and modes are not copied here: answer reads them from
    // the object at each call.
    void install() {
        auto& s = fake_pc::state();
        s.memoryBase = 0;
        s.memory.assign(0x100000, 0);
        if (oemAt < s.memory.size()) {
            size_t room = s.memory.size() - oemAt;
            // A string at FFFF0h has room for 16 bytes. With 16 characters n equals room, and no
            // closing zero is written even if one is asked for.
            size_t n = oem.size() < room ? oem.size() : room;
            memcpy(&s.memory[oemAt], oem.data(), n);
            if (oemTerminated && n < room)
                s.memory[oemAt + n] = 0;
        }
        // A number is stored only if both its bytes fit. From FFFF8h four numbers fill the memory
        // exactly, the last one ending at FFFFFh.
        for (size_t i = 0; i < list.size() && listAt + 2 * i + 1 < s.memory.size(); i++)
            memcpy(&s.memory[listAt + 2 * i], &list[i], 2);
        if (listTerminated && listAt + 2 * list.size() + 1 < s.memory.size()) {
            uint16_t end = 0xFFFF;
            memcpy(&s.memory[listAt + 2 * list.size()], &end, 2);
        }
        // The handler holds a pointer to this object, so the Bios must outlive the calls, and a
        // copy of it would not be the one that answers.
        s.bios = [this](int number, REGS* regs) { answer(number, regs); };
    }

    // Plays both the DPMI host and the video BIOS behind it. Function 0300h, a simulated real-mode
    // interrupt, carries a register structure in which the BIOS function is found; the other
    // functions are answered from the registers themselves.
    void answer(int number, REGS* regs) {
        auto& s = fake_pc::state();
        uint16_t function = 0; // the real-mode call's AX
        if (number == 0x31 && (regs->eax & 0xFFFF) == 0x0300) {
            auto* call = static_cast<RMSTRUCT*>(regs->block);
            // Kept apart because the status is about to overwrite AX, and the switch below still
            // has to know which function was asked for.
            function = static_cast<uint16_t>(call->eax);
            if (function == 0x4F00 && vesa)
                call->eax = VBE_STATUS_OK; // answered, even where its block cannot be written
        }
        // Without the full megabyte there is nowhere to put a block, so nothing more is answered.
        // The status for 4F00h has already been set by then, and the caller sees success with no
        // data behind it.
        if (number != 0x31 || s.memory.size() < 0x100000)
            return;
        switch (regs->eax & 0xFFFF) {
        // DPMI 0100h allocates a real-mode block: BX gives the paragraphs wanted, AX returns the
        // segment and DX the selector that later frees it. The block therefore lies at 20000h,
        // below the default places of the string and the list.
        case 0x0100:
            regs->eax = 0x2000;
            regs->edx = 0x0100;
            blockParagraphs = regs->ebx;
            break;
        // DPMI 0101h frees the block; the selector is kept so that a test can compare it with the
        // 0100h that was handed out.
        case 0x0101:
            freedSelector = regs->edx;
            break;
        case 0x0300: {
            auto* call = static_cast<RMSTRUCT*>(regs->block);
            // A real-mode address is the segment times 16 plus the offset: 2000h:0000h is byte
            // 20000h.
            uint8_t* block = &s.memory[call->es * 16 + call->edi];
            if (function == 0x4F00 && !vesa)
                break; // no VESA BIOS: the call comes back as it went, the block untouched
            if (function == 0x4F00) {
                VESA info{};
                memcpy(info.VbeSignature, signature, 4);
                info.VbeVersion = version;
                // Segment in the high half, offset in the low: 30000h becomes 3000h:0000h, and
                // 20022h becomes 2002h:0002h.
                info.OemStringPtr = (oemAt >> 4) << 16 | (oemAt & 15);
                info.VideoModePtr = (listAt >> 4) << 16 | (listAt & 15);
                info.TotalMemory = memory;
                memcpy(block, &info, sizeof info);
            } else if (function == 0x4F01) {
                VESAMODE info{};
                auto it = modes.find(static_cast<uint16_t>(call->ecx));
                // For a number with no mode the record stays all zero, and it is still copied into
                // the block.
                if (it != modes.end()) {
                    const Mode& m = it->second;
                    // Rounds bits up to whole bytes: 15 and 12 give 2, and 4 gives 1.
                    int bytes = (m.bpp + 7) / 8;
                    // The two values differ only in bit 7, by which VBE reports that a linear
                    // frame buffer is available.
                    info.ModeAttributes = m.lfb ? 0x9B : 0x1B;
                    info.BytesPerScanLine = m.pitch ? m.pitch : m.width * bytes;
                    info.XResolution = m.width;
                    info.YResolution = m.height;
                    info.BitsPerPixel = m.bpp;
                    info.MemoryModel = m.model;
                    // The same layout is given for every depth. It need not suit the mode; it only
                    // has to be recognisable once copied into the table.
                    info.RedMaskSize = 5;
                    info.RedFieldPosition = 11;
                    info.GreenMaskSize = 6;
                    info.GreenFieldPosition = 5;
                    info.BlueMaskSize = 5;
                    info.BlueFieldPosition = 0;
                    info.RsvdMaskSize = 2;
                    info.RsvdFieldPosition = 30;
                    info.PhysBasePtr = m.base;
                }
                memset(block, 0xCC, 256); // the rest of a real block: not read
                memcpy(block, &info, sizeof info);
                // a BIOS whose mode list lives in the block loses it here
            }
            break;
        }
        }
    }
    uint32_t blockParagraphs = 0;
    uint32_t freedSelector = 0;
};

// Starts each test with an empty mode table. The Bios is not installed here, since its modes have
// to be added first, and cardText keeps what an earlier test left in it.
class Discovery : public ::testing::Test {
  protected:
    void SetUp() override {
        fake_pc::reset();
        modeCount = 0;
        memset(ModeTable, 0, sizeof ModeTable);
    }
    // The numbers come in table order, so comparing them checks the order of admission as well as
    // the choice.
    std::vector<uint16_t> numbers() const {
        std::vector<uint16_t> out;
        for (int i = 0; i < modeCount; i++)
            out.push_back(ModeTable[i].modeNumber);
        return out;
    }
    Bios bios;
};

TEST_F(Discovery, AutomaticLimitsAdmitOnly32BitModesUpTo320By240) {
    bios.add({0x120, 320, 200, 32});
    bios.add({0x121, 320, 240, 32});
    bios.add({0x122, 640, 480, 32});
    bios.add({0x124, 320, 240, 8});
    bios.add({0x10D, 320, 200, 15});
    bios.add({0x125, 320, 240, 16});
    bios.add({0x126, 320, 240, 24});
    bios.add({0x127, 320, 240, 32, false});
    bios.add({0x128, 321, 240, 32});
    bios.add({0x129, 320, 241, 32});
    bios.add({0x12A, 200, 100, 32});
    bios.install();
    // 16 is the flag for 32 bits per pixel. Of the eleven modes three pass; the others have
    // another depth, lack a linear frame buffer, or are too large, two of them by a single pixel.
    discover_modes(320, 240, 16);
    EXPECT_EQ(numbers(), (std::vector<uint16_t>{0x120, 0x121, 0x12A}));
    EXPECT_EQ(ModeTable[1].pixelFormat, 16);
    EXPECT_EQ(ModeTable[1].isMode13h, 0);
    // 513 paragraphs are 8208 bytes. The next line checks that the selector freed is the one the
    // allocation returned.
    EXPECT_EQ(bios.blockParagraphs, 513u);
    EXPECT_EQ(bios.freedSelector, 0x0100u);
}

TEST_F(Discovery, MenuLimitsPutTheVgaEntryFirst) {
    for (uint8_t bpp : {8, 16, 24, 32}) {
        // The four depths start at 240h, 280h, 2C0h and 300h, so their six numbers each cannot
        // collide.
        uint16_t n = static_cast<uint16_t>(0x200 + bpp * 8);
        bios.add({n++, 320, 200, bpp});
        bios.add({n++, 320, 240, bpp});
        bios.add({n++, 400, 300, bpp});
        bios.add({n++, 512, 384, bpp});
        bios.add({n++, 640, 480, bpp});
        bios.add({n++, 800, 600, bpp});
    }
    bios.add({0x110, 640, 480, 15});
    bios.add({0x102, 640, 480, 4, true, 3});
    bios.install();
    discover_modes(640, 480, 29);
    // One VGA entry, then four depths in five sizes, as 800 x 600 is over the limit. The mask 29
    // is 1 + 4 + 8 + 16, the flags of 8, 16, 24 and 32 bits, so the 15-bit mode with flag 2 stays
    // out.
    ASSERT_EQ(modeCount, 1 + 4 * 5);
    const VIDMODE& vga = ModeTable[0];
    EXPECT_EQ(vga.isMode13h, 1);
    EXPECT_EQ(vga.modeNumber, 0x13);
    EXPECT_EQ(vga.xResolution, 320);
    EXPECT_EQ(vga.yResolution, 200);
    EXPECT_EQ(vga.bitsPerPixel, 8);
    EXPECT_EQ(vga.pixelFormat, 1);
    EXPECT_EQ(vga.frameBuffer, 0xA0000u);
    EXPECT_STREQ(vga.description, " 320 x  200 x 8bpp   Poor old video mode...");
    EXPECT_EQ(vga.bytesPerScanLine, 320);
    EXPECT_EQ(vga.redMaskSize + vga.greenMaskSize + vga.blueMaskSize + vga.rsvdMaskSize, 0);
    for (int i = 1; i < modeCount; i++) {
        EXPECT_LE(ModeTable[i].xResolution, 640);
        EXPECT_NE(ModeTable[i].bitsPerPixel, 15);
    }
}

TEST_F(Discovery, TwelveBitModePassesAnyMaskWithFlag255) {
    bios.add({0x150, 320, 200, 12});
    bios.add({0x151, 320, 200, 4});
    bios.install();
    // Flag 255 has every bit of the low byte set, so 255 & 16 is not zero and the 12-bit mode gets
    // in although 32-bit modes were asked for. Depth 4 has the same flag, so something other than
    // the flag keeps it out.
    discover_modes(320, 240, 16);
    ASSERT_EQ(modeCount, 1);
    EXPECT_EQ(ModeTable[0].pixelFormat, 255);
    EXPECT_EQ(ModeTable[0].bitsPerPixel, 12);
}

TEST_F(Discovery, RecordKeepsTheBiosFieldsInItsOwnOrder) {
    bios.add({0x111, 640, 480, 16, true, 6, 0xE0000000, 1280});
    bios.install();
    discover_modes(640, 480, 4);
    ASSERT_EQ(modeCount, 1);
    const VIDMODE& m = ModeTable[0];
    EXPECT_EQ(m.bytesPerScanLine, 1280);
    EXPECT_EQ(m.frameBuffer, 0xE0000000u);
    // The four positions all differ, so one copied into another's place would be noticed.
    EXPECT_EQ(m.redFieldPosition, 11);
    EXPECT_EQ(m.greenFieldPosition, 5);
    EXPECT_EQ(m.blueFieldPosition, 0);
    EXPECT_EQ(m.rsvdFieldPosition, 30);
    EXPECT_EQ(m.redMaskSize, 5);
    EXPECT_EQ(m.greenMaskSize, 6);
    EXPECT_EQ(m.blueMaskSize, 5);
    EXPECT_EQ(m.rsvdMaskSize, 2);
}

struct DescriptionCase {
    Mode mode;
    const char* text;
};

class Description : public ::testing::TestWithParam<DescriptionCase> {};

TEST_P(Description, Formatted) {
    fake_pc::reset();
    modeCount = 0;
    Bios bios;
    bios.add(GetParam().mode);
    bios.install();
    // 29 | 255 is 255, which lets each depth through. The VGA entry takes slot 0, so the mode
    // under test is in slot 1.
    discover_modes(640, 480, 29 | 255);
    ASSERT_EQ(modeCount, 2);
    EXPECT_STREQ(ModeTable[1].description, GetParam().text);
}

// Width and height are padded with blanks to four places and the depth to two, while the address
// is padded with zeros to eight hex digits: 00ABCDEFh prints as 00abcdef. The closing words depend
// on the memory model alone, and models 0 to 7 have their own.
INSTANTIATE_TEST_SUITE_P(
    Modes, Description,
    ::testing::Values(
        DescriptionCase{{0x111, 640, 480, 16, true, 6, 0xE0000000},
                        " 640 x  480 x16-bpp, e0000000, Direct 15/16/24/32 bit"},
        DescriptionCase{{0x101, 640, 480, 8, true, 4, 0xD0000000},
                        " 640 x  480 x 8-bpp, d0000000, Packed pixels"},
        DescriptionCase{{0x130, 32, 20, 8, true, 0, 0x00ABCDEF},
                        "  32 x   20 x 8-bpp, 00abcdef, Text"},
        DescriptionCase{
            {0x131, 320, 200, 8, true, 7, 0xF0000000},
            " 320 x  200 x 8-bpp, f0000000, YUV (luminance-chrominance, also called YIQ)"},
        DescriptionCase{{0x132, 320, 200, 8, true, 5, 0xF0000000},
                        " 320 x  200 x 8-bpp, f0000000, Non chain 4 256 color modes"},
        DescriptionCase{{0x135, 320, 200, 8, true, 1, 0xF0000000},
                        " 320 x  200 x 8-bpp, f0000000, CGA graphics"},
        DescriptionCase{{0x136, 320, 200, 8, true, 2, 0xF0000000},
                        " 320 x  200 x 8-bpp, f0000000, Hercules Graphics"},
        DescriptionCase{{0x137, 320, 200, 8, true, 3, 0xF0000000},
                        " 320 x  200 x 8-bpp, f0000000, EGA 16 color"},

        // a memory model without a text
        DescriptionCase{{0x133, 320, 200, 32, true, 8, 0xF0000000},
                        " 320 x  200 x32-bpp, f0000000, Unknown"},
        DescriptionCase{{0x134, 320, 200, 32, true, 255, 0xF0000000},
                        " 320 x  200 x32-bpp, f0000000, Unknown"}));

// Five depths have a flag of one bit each; the other values tried, zero included, give 255.
TEST(DepthToFlag, Table) {
    struct {
        int bpp, flag;
    } table[] = {{8, 1},   {15, 2},   {16, 4},   {24, 8},   {32, 16}, {0, 255},
                 {4, 255}, {12, 255}, {31, 255}, {64, 255}, {1, 255}};
    for (auto& row : table)
        EXPECT_EQ(depth_to_flag(row.bpp), row.flag) << row.bpp << " bits";
}

TEST_F(Discovery, CardTextFormat) {
    bios.memory = 32;
    bios.version = 0x0102;
    bios.install();
    discover_modes(640, 480, 29);
    // 32 units of 64 KB are 2048KB, and version 0102h prints as four hex digits with its leading
    // zero.
    EXPECT_STREQ(cardText, "Test Card with 2048KB. [VESA] 0102 ");
    // The second name is shorter than the first, so anything left over from the earlier text would
    // show.
    bios.oem = "Other";
    bios.memory = 128;
    bios.version = 0x0300;
    bios.signature = "VBE2";
    bios.install();
    discover_modes(640, 480, 29);
    EXPECT_STREQ(cardText, "Other with 8192KB. [VBE2] 0300 ");
}

TEST_F(Discovery, LongOemStringIsCutToTheRoomOfCardText) {
    bios.oem = std::string(300, 'O');
    bios.install();
    discover_modes(640, 480, 29);
    // The name alone uses up all the room, so the memory size, signature and version that normally
    // follow it are lost.
    EXPECT_EQ(strlen(cardText), 127u);
    EXPECT_EQ(std::string(cardText), std::string(127, 'O'));
}

TEST_F(Discovery, OemStringRunningToTheEndOfConventionalMemoryStopsThere) {
    // FFFF0h is 16 bytes short of the first megabyte's end, so the reader has to stop by address,
    // as there is no zero to stop it.
    bios.oemAt = 0xFFFF0;
    bios.oem = std::string(16, 'Z'); // fills the last 16 bytes, no zero after it
    bios.oemTerminated = false;
    bios.install();
    discover_modes(640, 480, 29);
    EXPECT_EQ(std::string(cardText), std::string(16, 'Z') + " with 2048KB. [VESA] 0200 ");
}

TEST_F(Discovery, OemStringOutsideTheFirstMegabyteIsEmpty) {
    bios.install();
    // If the pointer were followed, these X characters would appear in cardText.
    fake_pc::state().memory.resize(0x110000, 'X'); // reachable, but above the first megabyte
    // OemStringPtr FFFF:0010 points at 0x100000
    fake_pc::state().bios = [this](int number, REGS* regs) {
        auto* call = static_cast<RMSTRUCT*>(regs->block);
        // Worked out before answer runs, because answer replaces the 4F00h in AX with the status.
        // The order of the conditions matters too: call is looked into only once AX shows that a
        // call structure was passed.
        bool info =
            number == 0x31 && (regs->eax & 0xFFFF) == 0x0300 && (call->eax & 0xFFFF) == 0x4F00;
        bios.answer(number, regs);
        if (info) {
            VESA* info = reinterpret_cast<VESA*>(&fake_pc::state().memory[call->es * 16]);
            // FFFFh * 16 + 10h = 100000h, the first byte above the megabyte. It is patched in here
            // because the split in answer cannot express it: 100000h >> 4 does not fit in a 16-bit
            // segment.
            info->OemStringPtr = 0xFFFF0010;
        }
    };
    discover_modes(640, 480, 29);
    EXPECT_STREQ(cardText, " with 2048KB. [VESA] 0200 ");
}

TEST_F(Discovery, ModeListLongerThan256NumbersIsCut) {
    for (int i = 0; i < 300; i++)
        bios.add({static_cast<uint16_t>(0x200 + i), 320, 200, 8});
    bios.install();
    // Admitting these modes would overrun the table's 100 entries, so the mask leaves out their
    // 8-bit depth.
    discover_modes(640, 480, 16); // no 8-bit mode admitted; only the list is looked at
    EXPECT_EQ(modeCount, 0);
    EXPECT_EQ(modeNumbers[0], 0x200);
    EXPECT_EQ(modeNumbers[255], 0x200 + 255);
    // and exactly 256 were probed
    int probes = 0;
    for (auto& call : fake_pc::state().interrupts)
        if (call.number == 0x31 && (call.regs.eax & 0xFFFF) == 0x0300)
            probes++;
    // One 4F00h call, then one 4F01h call for each number kept; the last 44 are not asked about.
    EXPECT_EQ(probes, 1 + 256);
}

TEST_F(Discovery, UnterminatedModeListStopsAtTheEndOfConventionalMemory) {
    bios.listAt = 0xFFFF8;
    bios.add({0x120, 320, 200, 32});
    bios.add({0x121, 320, 240, 32});
    bios.add({0x122, 320, 240, 32});
    bios.add({0x123, 320, 240, 32});
    // The fourth number ends where the memory does, so there is no place for an end mark. All four
    // must be found and nothing read beyond them.
    bios.listTerminated = false;
    bios.install();
    discover_modes(320, 240, 16);
    EXPECT_EQ(numbers(), (std::vector<uint16_t>{0x120, 0x121, 0x122, 0x123}));
}

TEST_F(Discovery, ModeListInsideTheBlockIsCopiedBeforeTheProbes) {
    bios.listAt = 0x20000 + 0x22; // in the caller's block, which every probe overwrites
    bios.add({0x120, 320, 200, 32});
    bios.add({0x121, 320, 240, 32});
    bios.install();
    // the VbeInfoBlock written by 4F00h must not cover the list: rewrite it after
    fake_pc::state().bios = [this](int number, REGS* regs) {
        auto* call = static_cast<RMSTRUCT*>(regs->block);
        bool info =
            number == 0x31 && (regs->eax & 0xFFFF) == 0x0300 && (call->eax & 0xFFFF) == 0x4F00;
        bios.answer(number, regs);
        if (info) {
            uint16_t list[] = {0x120, 0x121, 0xFFFF};
            memcpy(&fake_pc::state().memory[0x20022], list, sizeof list);
        }
    };
    discover_modes(320, 240, 16);
    // Read in place, the list would be gone after the probe of 120h, so finding 121h as well shows
    // that a copy was used.
    EXPECT_EQ(numbers(), (std::vector<uint16_t>{0x120, 0x121}));
}

TEST_F(Discovery, UnreachableBlockAdmitsNothing) {
    bios.add({0x121, 320, 240, 32});
    bios.install();
    // Has to follow install, which fills the memory. The 4F00h call still returns success, so this
    // is not treated as a card without VESA, and the text is built from an info block of zeros.
    fake_pc::state().memory.clear(); // pc_linear finds nothing
    discover_modes(320, 240, 16);
    EXPECT_EQ(modeCount, 0);
    // the zero signature characters end the text where the first one stands
    EXPECT_STREQ(cardText, " with 0KB. [");
}

TEST_F(Discovery, HundredModesFillTheTableAndTheNextEndsTheProgram) {
    for (int i = 0; i < 99; i++)
        bios.add({static_cast<uint16_t>(0x200 + i), 320, 200, 8});
    bios.install();
    discover_modes(640, 480, 29); // the VGA entry and 99: exactly 100
    EXPECT_EQ(modeCount, 100);
    EXPECT_EQ(fake_pc::state().console, "");

    // Now 100 BIOS modes follow the VGA entry, so the last of them would be the 101st. The second
    // install is needed to put the new number into the list in memory.
    bios.add({0x300, 320, 200, 16});
    bios.install();
    modeCount = 0;
    // The end of the program arrives as an exception, which lets the test look at the state it
    // left: the count must still be 100, with the message on the console.
    try {
        discover_modes(640, 480, 29);
        FAIL() << "a 101st mode did not end the program";
    } catch (const fake_pc::Exit& end) {
        EXPECT_EQ(end.status, 0);
    }
    EXPECT_EQ(modeCount, 100);
    EXPECT_EQ(fake_pc::state().console, "\nError..more than 100 modes");
}

// The size of each 0800h mapping call, from SI:DI.
std::vector<uint32_t> mapped_sizes() {
    std::vector<uint32_t> sizes;
    // SI holds the high half of the size: 20h and 0 make 200000h, which is 2 MB.
    for (const fake_pc::Call& call : fake_pc::state().interrupts)
        if (call.number == 0x31 && (call.regs.eax & 0xFFFF) == 0x0800)
            sizes.push_back((call.regs.esi & 0xFFFF) << 16 | (call.regs.edi & 0xFFFF));
    return sizes;
}

TEST_F(Discovery, ChosenModeIsMappedTwoMegabytesOrAllItsRows) {
    // 320 x 240 x 32 is chosen without asking and mapped 2 MB.
    bios.add({0x121, 320, 240, 32});
    bios.install();
    VIDMODE record{};
    ASSERT_EQ(auto_select_mode(320, 240, 16, &record), 1);
    // The rows need just 1280 * 240 = 307200 bytes, so 2 MB is the larger amount and is what gets
    // mapped, in a single call.
    EXPECT_EQ(mapped_sizes(), std::vector<uint32_t>{0x200000});

    // A 640 x 480 x 32 mode whose 5120-byte scan lines reach past 2 MB is
    // mapped over all of its rows, so every row of the frame can be written.
    fake_pc::reset();
    Bios wide;
    wide.add({0x176, 640, 480, 32, true, 6, 0xE0000000, 5120});
    wide.install();
    // An extended key is read as a zero and then its code, so the first two values are one key
    // press.
    fake_pc::state().keys = {0, 80, 13}; // down to the mode below the VGA entry, Enter
    record = VIDMODE{};
    ASSERT_EQ(menu_select_mode(640, 480, 29, &record), 1);
    EXPECT_EQ(record.modeNumber, 0x176);
    // 5120 * 480 is 2457600 bytes, more than the 2097152 of 2 MB.
    EXPECT_EQ(mapped_sizes(), std::vector<uint32_t>{5120u * 480u});
}

TEST_F(Discovery, AddCopiesTheWholeRecordIntoTheNextSlot) {
    VIDMODE first{};
    first.modeNumber = 0x101;
    VIDMODE record{};
    record.modeNumber = 0x111;
    record.xResolution = 640;
    record.yResolution = 480;
    record.bitsPerPixel = 16;
    record.pixelFormat = 4;
    record.frameBuffer = 0xE0000000;
    // The record was zeroed, so leaving the last byte alone gives 99 characters and a closing
    // zero, the longest text that fits.
    memset(record.description, 'd', sizeof record.description - 1);
    record.bytesPerScanLine = 1280;
    record.redFieldPosition = 11;
    record.rsvdMaskSize = 2;
    // Adding another record first makes slot 1 the target, so a copy that went to slot 0
    // regardless would fail.
    mode_table_add(&first);
    mode_table_add(&record);
    ASSERT_EQ(modeCount, 2);
    EXPECT_EQ(ModeTable[0].modeNumber, 0x101);
    EXPECT_EQ(memcmp(&ModeTable[1], &record, sizeof record), 0);
    EXPECT_EQ(strlen(ModeTable[1].description), 99u);
}

// A BIOS without the VESA extensions: 4F00h comes back with AX as it went
// and the block as it was, full of whatever lay there.
TEST_F(Discovery, WithoutVesaOnlyTheVgaModeAndACardRowThatSaysSo) {
    bios.vesa = false;
    bios.add({0x121, 320, 240, 32});
    bios.install();
    // Done after install, which zeroes the memory. Should the unanswered block be taken for card
    // data, the G characters would get into the card text.
    memset(&fake_pc::state().memory[0x20000], 'G', 512); // the block: not the card's
    discover_modes(640, 480, 29);
    ASSERT_EQ(modeCount, 1);
    EXPECT_EQ(ModeTable[0].isMode13h, 1);
    EXPECT_STREQ(cardText, "This card has no VESA BIOS: only the VGA mode is offered");
    int probes = 0;
    for (auto& call : fake_pc::state().interrupts)
        if (call.number == 0x31 && (call.regs.eax & 0xFFFF) == 0x0300)
            probes++;
    EXPECT_EQ(probes, 1) << "no mode is asked about";
    EXPECT_EQ(bios.freedSelector, 0x0100u) << "the block is given back";

    modeCount = 0;
    // With these limits and this mask the VGA entry is not added either, so the table stays empty.
    discover_modes(320, 240, 16);
    EXPECT_EQ(modeCount, 0) << "nothing for the automatic choice";
}

TEST_F(Discovery, RealModeCallStructureCarriesTheRegisters) {
    bios.install();
    // Left uninitialised on purpose of the last check: the zero flags, segments and stack pointer
    // must have been set by RealModeInterrupt.
    RMSTRUCT out;
    RealModeInterrupt(0x10, 0x4F01, 0x1234, 0x0111, 0x5678, 0x2000, 0x0042, 0x3000, 0x0007, &out);
    const auto& call = fake_pc::state().interrupts.back();
    EXPECT_EQ(call.number, 0x31);
    // DPMI 0300h takes the interrupt number in BX and the count of stack words to copy in CX,
    // which is zero here.
    EXPECT_EQ(call.regs.eax, 0x0300u);
    EXPECT_EQ(call.regs.ebx, 0x10u);
    EXPECT_EQ(call.regs.ecx, 0u);
    EXPECT_EQ(out.eax, 0x4F01u);
    EXPECT_EQ(out.ebx, 0x1234u);
    EXPECT_EQ(out.ecx, 0x0111u);
    EXPECT_EQ(out.edx, 0x5678u);
    EXPECT_EQ(out.es, 0x2000);
    EXPECT_EQ(out.edi, 0x0042u);
    EXPECT_EQ(out.ds, 0x3000);
    EXPECT_EQ(out.esi, 0x0007u);
    EXPECT_EQ(out.flags | out.fs | out.gs | out.ss | out.sp, 0);
}

TEST_F(Discovery, LockAndUnlockPassTheAddressInHalves) {
    fake_pc::state().bios = [](int, REGS* regs) {
        if ((regs->eax & 0xFFFF) == 0x0800) {
            regs->ebx = 0x4000;
            regs->ecx = 0x0010;
        }
    };
    uint32_t address = 0xE0123456;
    // DPMI 0800h takes a physical address in BX:CX and a size in SI:DI, and returns the linear
    // address in BX:CX. E0123456h goes in as E012h and 3456h; the reply 4000h and 0010h becomes
    // 40000010h, stored over the caller's variable.
    LockLinearMemory(&address, 0x200000);
    auto& lock = fake_pc::state().interrupts[0].regs;
    EXPECT_EQ(lock.ebx, 0xE012u);
    EXPECT_EQ(lock.ecx, 0x3456u);
    EXPECT_EQ(lock.esi, 0x0020u);
    EXPECT_EQ(lock.edi, 0x0000u);
    EXPECT_EQ(address, 0x40000010u);
    // Unmapping takes the linear address that came back, not the physical one, so a caller who
    // needs the physical address later has to keep its own copy.
    UnlockLinearMemory(address);
    auto& unlock = fake_pc::state().interrupts[1].regs;
    EXPECT_EQ(unlock.eax, 0x0801u);
    EXPECT_EQ(unlock.ebx, 0x4000u);
    EXPECT_EQ(unlock.ecx, 0x0010u);
}

} // namespace
