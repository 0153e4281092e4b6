// bios_test.cpp: the DPMI host, the video BIOS and the VESA BIOS.
#include <stdexcept>
#include <string>
#include <vector>

#include "machine_fixture.h"
#include "platform/pc.h"
#include "platform/pc_host.h"

namespace {

using namespace machine_test;
using machine::DisplayKind;

// Checks the interrupt services as a program inside the machine sees them: DPMI memory calls on
// INT 31h, video and VESA calls on INT 10h. The usual path is to build a machine, allocate a
// conventional block through DPMI, hand its segment to a BIOS call and decode the bytes found
// through linear_pointer. Expected values come from the card profile or from the VBE block
// layouts. A test that needs an unusual card edits a Config or parses a profile text first, since
// the Config is moved into the Machine. The last test goes through the pc_ functions instead,
// which act on the machine bound to them.
TEST(Dpmi, ConventionalBlocksComeFromBelow640KAndGoBack) {
    auto m = make_machine();
    // Sizes are in 16-byte paragraphs, so 513 asks for 8208 bytes. The segment comes back in AX
    // and the selector in DX; the upper halves of the registers are masked off.
    auto a = dpmi(*m, 0x0100, 513);
    ASSERT_EQ(a.cflag, 0u);
    uint32_t seg_a = a.eax & 0xFFFF, sel_a = a.edx & 0xFFFF;
    // The block must start above the first 0x500 bytes, which hold the interrupt table and the
    // BIOS data, and end at or below 640K, where video memory begins.
    EXPECT_GE(seg_a * 16, 0x500u);
    EXPECT_LE((seg_a + 513) * 16, 0xA0000u);
    auto b = dpmi(*m, 0x0100, 100);
    ASSERT_EQ(b.cflag, 0u);
    uint32_t seg_b = b.eax & 0xFFFF;
    EXPECT_TRUE(seg_b >= seg_a + 513 || seg_b + 100 <= seg_a) << "blocks overlap";
    EXPECT_NE(b.edx & 0xFFFF, sel_a);
    EXPECT_NE(m->linear_pointer(seg_a * 16, 513 * 16), nullptr);

    // The free call takes the selector in DX, not the segment from AX.
    EXPECT_EQ(dpmi(*m, 0x0101, 0, 0, sel_a).cflag, 0u);
    EXPECT_EQ(dpmi(*m, 0x0101, 0, 0, sel_a).cflag, 1u) << "a selector is freed only once";
    auto again = dpmi(*m, 0x0100, 513);
    EXPECT_EQ(again.eax & 0xFFFF, seg_a) << "the freed block is handed out again";
}

// Asks for 0xFFFF paragraphs, almost 1 MB, which can never fit below 640K. The refusal carries DOS
// error 8 in AX and the largest free size in BX, in paragraphs.
TEST(Dpmi, AllocationBeyondFreeMemoryFails) {
    auto m = make_machine();
    auto r = dpmi(*m, 0x0100, 0xFFFF);
    EXPECT_EQ(r.cflag, 1u);
    EXPECT_EQ(r.eax & 0xFFFF, 8u);
    uint32_t largest = r.ebx & 0xFFFF;
    EXPECT_GT(largest, 0u);
    EXPECT_LT(largest * 16, 0xA0000u);
    EXPECT_EQ(dpmi(*m, 0x0100, largest).cflag, 0u) << "the largest block reported is there";
    // The reported block was all that was left, so after taking it even one paragraph is refused.
    EXPECT_EQ(dpmi(*m, 0x0100, 1).cflag, 1u);
}

TEST(Dpmi, MappingGivesADifferentLinearAddress) {
    auto m = make_machine();
    const uint32_t physical = m->card().lfb_base;
    // BX:CX carry the physical address and SI:DI the size, here 0x0020:0x0000, which is 2 MB. The
    // linear address comes back in BX:CX.
    auto r = dpmi(*m, 0x0800, physical >> 16, physical & 0xFFFF, 0, 0x0020, 0x0000);
    ASSERT_EQ(r.cflag, 0u);
    uint32_t linear = (r.ebx & 0xFFFF) << 16 | (r.ecx & 0xFFFF);
    EXPECT_NE(linear, physical);
    EXPECT_EQ(m->linear_pointer(physical, 1), nullptr) << "the physical address is not mapped";
    uint32_t total = machine::video_memory_bytes(m->card());
    EXPECT_GE(total, 16u << 20);
    EXPECT_NE(m->linear_pointer(linear, 0x200000), nullptr);
    // Although 2 MB were asked for, the mapping reaches over the whole of the card's memory. One
    // byte more than that, or a range that straddles either end, gives null.
    EXPECT_NE(m->linear_pointer(linear, total), nullptr) << "writes past the lock stay inside";
    EXPECT_EQ(m->linear_pointer(linear, total + 1), nullptr);
    EXPECT_EQ(m->linear_pointer(linear + total - 1, 2), nullptr);
    EXPECT_EQ(m->linear_pointer(linear - 1, 2), nullptr);
    // An empty range is judged by its address alone, and the address just past the last byte is
    // already outside.
    EXPECT_EQ(m->linear_pointer(linear + total, 0), nullptr) << "the end is not in the mapping";

    // Function 0801h takes the linear address in BX:CX, not the physical one, and a second release
    // of the same mapping fails.
    EXPECT_EQ(dpmi(*m, 0x0801, linear >> 16, linear & 0xFFFF).cflag, 0u);
    EXPECT_EQ(m->linear_pointer(linear, 1), nullptr) << "released";
    EXPECT_EQ(dpmi(*m, 0x0801, linear >> 16, linear & 0xFFFF).cflag, 1u);
}

TEST(Dpmi, MappingEdgeCases) {
    auto m = make_machine();
    // 0x000A:0x0000 is physical 0xA0000. Addresses below 1 MB come back unchanged, so a program
    // may use the result without caring which kind it got.
    auto low = dpmi(*m, 0x0800, 0x000A, 0x0000, 0, 0x0001, 0x0000);
    EXPECT_EQ(low.cflag, 0u);
    EXPECT_EQ((low.ebx & 0xFFFF) << 16 | (low.ecx & 0xFFFF), 0xA0000u) << "first megabyte as is";
    auto nowhere = dpmi(*m, 0x0800, 0x1234, 0, 0, 0x0001, 0);
    EXPECT_EQ(nowhere.cflag, 1u) << "no memory behind that physical address";
    EXPECT_EQ(dpmi(*m, 0x0801, 0x4321, 0).cflag, 1u);
    EXPECT_EQ(dpmi(*m, 0x7777).cflag, 1u) << "unknown function";
}

TEST(Memory, CardMemoryMustFitTheAddressSpace) {
    // The first base leaves just 1 MB before the 32-bit address space ends; the second puts the
    // card's memory inside the machine's first megabyte. Both must be refused in the constructor,
    // before any mapping could hand out a bad pointer.
    for (uint32_t base : {0xFFF00000u, 0x00010000u}) {
        machine::Machine::Config config;
        config.card.lfb_base = base;
        EXPECT_THROW(machine::Machine{std::move(config)}, std::invalid_argument) << base;
    }
}

TEST(Memory, PointerBounds) {
    auto m = make_machine();
    struct Case {
        uint32_t address, size;
        bool valid;
    };
    // The first megabyte ends at 0xFFFFF, so one byte there fits and two do not. 0xFFFFFFF0 + 0x20
    // wraps round to 0x10 in 32 bits: a check that looked at the sum alone would let it pass.
    const Case cases[] = {
        {0, 0x100000, true},       {0xB8000, 4000, true},  {0xFFFFF, 1, true},
        {0xFFFFF, 2, false},       {0x100000, 1, false},   {0xFFFFFFFF, 1, false},
        {0xFFFFFFF0, 0x20, false}, {0xE0000000, 1, false}, // physical LFB, not mapped
        {0xFFFFF, 0, true},        {0x100000, 0, false},   // empty ranges: the address counts
        {0xFFFFFFFF, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m->linear_pointer(c.address, c.size) != nullptr, c.valid)
            << std::hex << c.address << " + " << c.size;
}

// Each shipped profile's VbeInfoBlock and ModeInfoBlocks, read back through a
// conventional block the way the show reads them, decode to the profile.
class VbeBlocks : public testing::TestWithParam<std::string> {};

// Runs once for each card. A card without a VESA BIOS takes the short path and returns early; for
// the others the controller block is decoded first and then each listed mode.
TEST_P(VbeBlocks, DecodeBackToTheProfile) {
    auto m = make_machine(GetParam().c_str());
    const machine::CardProfile& card = m->card();
    auto alloc = dpmi(*m, 0x0100, 513);
    // The cast keeps AX, the real-mode segment, and drops whatever is in the upper half of EAX.
    const uint16_t seg = uint16_t(alloc.eax);
    uint8_t* block = m->linear_pointer(seg * 16u, 8192);
    ASSERT_NE(block, nullptr);

    // A BIOS without VESA support returns AX as it was sent instead of 0x4F in AL, which is how a
    // program finds out. The 0x5A fill shows that the caller's block is not touched either.
    if (card.vbe_version == machine::kNoVbe) {
        std::memset(block, 0x5A, 512);
        for (uint16_t ax : {0x4F00, 0x4F01, 0x4F02, 0x4F03})
            EXPECT_EQ(bios(*m, ax, 0, 0x101, seg, 0).ax(), ax) << "no VESA BIOS answers";
        for (int i = 0; i < 512; i++)
            ASSERT_EQ(block[i], 0x5A) << "byte " << i << " of the caller's block";
        return;
    }
    auto info = bios(*m, 0x4F00, 0, 0, seg, 0);
    EXPECT_EQ(info.ax(), 0x004F);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 4), "VESA");
    EXPECT_EQ(read16(block + 4), card.vbe_version);
    // The block counts memory in units of 64 KB, the profile in KB: 4096 KB reads back as 64.
    EXPECT_EQ(read16(block + 0x12), card.total_memory_kb / 64);
    // Pointers in the block are real-mode far pointers, segment in the high word and offset in the
    // low word. They must go through flat() before linear_pointer can take them.
    uint32_t oem = flat(read32(block + 6));
    const uint8_t* oem_text = m->linear_pointer(oem, uint32_t(card.oem.size() + 1));
    ASSERT_NE(oem_text, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(oem_text)), card.oem);

    uint32_t list_far = read32(block + 0x0E);
    // Cards differ in where the mode list lives: in the caller's own block at the profile's
    // offset, or in the 64 KB from 0xC0000. A caller has to follow the pointer and not assume
    // either place.
    if (card.mode_list_in_block)
        EXPECT_EQ(list_far, uint32_t(seg) << 16 | card.mode_list_offset);
    else
        EXPECT_EQ(flat(list_far) & 0xF0000, 0xC0000u) << "in the video BIOS area";
    // Two bytes for each mode and two more for the 0xFFFF that ends the list.
    const uint8_t* list = m->linear_pointer(flat(list_far), uint32_t(card.modes.size() * 2 + 2));
    ASSERT_NE(list, nullptr);
    std::vector<uint16_t> numbers;
    for (const uint8_t* p = list; read16(p) != 0xFFFF; p += 2)
        numbers.push_back(read16(p));
    ASSERT_EQ(numbers.size(), card.modes.size());
    for (std::size_t i = 0; i < numbers.size(); i++)
        EXPECT_EQ(numbers[i], card.modes[i].number);

    // The block was not marked "VBE2" before the call, so the 2.0 fields appear just for cards
    // that hand them to any caller.
    if (card.vbe_version >= 0x0200 && card.vbe2_fields_for_any_caller) {
        EXPECT_EQ(read16(block + 0x14), card.oem_software_rev);
        uint32_t vendor = flat(read32(block + 0x16));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(m->linear_pointer(vendor, 1))),
                  card.vendor);
    } else {
        EXPECT_EQ(read32(block + 0x16), 0u) << "no VBE 2.0 fields for this caller";
    }

    for (const auto& listed : card.modes) {
        // The expected values come from the resolved mode, because a profile line may leave out
        // details such as the pitch.
        auto mode = machine::resolved_mode(listed);
        // Refilling before each call keeps the previous mode's answer from passing for this one,
        // and lets a refused call be seen to write nothing.
        std::memset(block, 0x5A, 256);
        auto r = bios(*m, 0x4F01, 0, mode.number, seg, 0);
        if (mode.info_fails) {
            EXPECT_EQ(r.ax(), 0x014F) << mode.number;
            EXPECT_EQ(read32(block), 0x5A5A5A5Au) << "the block is left as it was";
            continue;
        }
        ASSERT_EQ(r.ax(), 0x004F) << mode.number;
        EXPECT_EQ(read16(block + 0), mode.attributes);
        EXPECT_EQ(read16(block + 16), mode.pitch);
        EXPECT_EQ(read16(block + 18), mode.width);
        EXPECT_EQ(read16(block + 20), mode.height);
        EXPECT_EQ(block[25], mode.bpp);
        EXPECT_EQ(block[27], mode.memory_model);
        // From byte 31 the layout holds a size and a position for red, green, blue and the
        // reserved bits, one byte each, so all eight are compared at once.
        const uint8_t fields[8] = {mode.red_size,  mode.red_pos,  mode.green_size, mode.green_pos,
                                   mode.blue_size, mode.blue_pos, mode.rsvd_size,  mode.rsvd_pos};
        EXPECT_EQ(std::memcmp(block + 31, fields, 8), 0) << mode.number;
        // With a linear frame buffer the address is the card's own. Without one it is zero unless
        // the profile names an address for that mode.
        EXPECT_EQ(read32(block + 40), mode.lfb ? card.lfb_base : mode.phys_base.value_or(0));
        EXPECT_EQ((read16(block) & 0x80) != 0, mode.lfb);
    }
    EXPECT_EQ(bios(*m, 0x4F01, 0, 0x1FF, seg, 0).ax(), 0x014F) << "unlisted mode";
}

INSTANTIATE_TEST_SUITE_P(EveryCard, VbeBlocks, testing::ValuesIn(every_card()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             // The card's name becomes the test's suffix. GoogleTest takes
                             // letters, digits and underscores there, and the names must differ.
                             return info.param;
                         });

// The quirks of real BIOSes, one card each, read back the way a program
// reads them: numbers worked out from the VBE's block layouts.
TEST(Vbe, RealBiosQuirks) {
    // The OEM string of 68 letters takes 69 bytes with its zero, which sets the string offsets
    // checked further down. Each mode line carries one oddity, such as a text memory model, an
    // address without a linear buffer, or a listing that the information call refuses.
    auto parsed = machine::parse_card_profile(
        "vbe 3.0\noem " + std::string(68, 'O') +
            "\nvendor V\nproduct P\nrevision R\nmemory 4096\nlfb 0xE0000000\n"
            "modelist block 0x40\nvbe2fields asked\n"
            "mode 0x100 80 25 4 model=0 nolfb\n"
            "mode 0x102 3840 2160 32\n"
            "mode 0x103 640 480 16 nolfb phys=0xD0000000\n"
            "mode 0x104 640 480 32 noinfo\n",
        "quirks.card");
    ASSERT_TRUE(parsed.card) << parsed.error;
    machine::Machine::Config config;
    config.card = *parsed.card;
    machine::Machine m(std::move(config));
    uint16_t seg = uint16_t(dpmi(m, 0x0100, 513).eax);
    uint8_t* block = m.linear_pointer(seg * 16u, 512);

    // A caller without "VBE2": no VBE 2.0 fields, the list at 40h of its block.
    std::memset(block, 0, 512);
    ASSERT_EQ(bios(m, 0x4F00, 0, 0, seg, 0).ax(), 0x004F);
    EXPECT_EQ(read32(block + 0x0E), uint32_t(seg) << 16 | 0x40);
    // Four modes of two bytes fill 0x40 to 0x47, so the last number is at 0x46 and the end mark at
    // 0x48.
    EXPECT_EQ(read16(block + 0x40), 0x100);
    EXPECT_EQ(read16(block + 0x46), 0x104);
    EXPECT_EQ(read16(block + 0x48), 0xFFFF);
    EXPECT_EQ(read16(block + 0x22), 0) << "nothing at the usual place";
    // Bytes 0x14 to 0x21 are the revision word and the three string pointers that VBE 2.0 added.
    // The block was cleared first, so zero means they were left alone.
    for (int i = 0x14; i < 0x22; i++)
        EXPECT_EQ(block[i], 0) << "byte " << i;
    const char* oem = reinterpret_cast<const char*>(m.linear_pointer(flat(read32(block + 6)), 69));
    EXPECT_EQ(std::string(oem), std::string(68, 'O'));

    // A "VBE2" caller: the fields, and the strings at 100h one after another.
    std::memcpy(block, "VBE2", 4);
    ASSERT_EQ(bios(m, 0x4F00, 0, 0, seg, 0).ax(), 0x004F);
    EXPECT_EQ(read16(block + 0x14), 0x0100);
    EXPECT_EQ(read32(block + 0x06), uint32_t(seg) << 16 | 0x100);
    // The strings are packed with their zeros: 69 bytes of OEM text put the vendor at 0x100 + 69,
    // "V" takes 2 bytes, so the product is at + 71, and "P" takes 2 more, so the revision is at +
    // 73.
    EXPECT_EQ(read32(block + 0x16), uint32_t(seg) << 16 | (0x100 + 69));
    EXPECT_EQ(read32(block + 0x1A), uint32_t(seg) << 16 | (0x100 + 71));
    EXPECT_EQ(read32(block + 0x1E), uint32_t(seg) << 16 | (0x100 + 73));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block + 0x100 + 73)), "R");

    ASSERT_EQ(bios(m, 0x4F01, 0, 0x100, seg, 0).ax(), 0x004F);
    EXPECT_EQ(block[27], 0) << "memory model 0: text";
    // 0x1B has bits 0, 1, 3 and 4 set. Bit 7, the linear frame buffer, is clear as the profile's
    // nolfb demands.
    EXPECT_EQ(read16(block + 0), 0x1B);
    ASSERT_EQ(bios(m, 0x4F01, 0, 0x102, seg, 0).ax(), 0x004F);
    EXPECT_EQ(read16(block + 18), 3840);
    EXPECT_EQ(read16(block + 20), 2160);
    // The profile gives no pitch for this mode, so it follows from the width: 3840 pixels of 4
    // bytes are 15360.
    EXPECT_EQ(read16(block + 16), 15360);
    ASSERT_EQ(bios(m, 0x4F01, 0, 0x103, seg, 0).ax(), 0x004F);
    EXPECT_EQ(read32(block + 40), 0xD0000000u) << "PhysBasePtr without a linear frame buffer";
    EXPECT_EQ(read16(block + 0) & 0x80, 0);
    std::memset(block, 0x77, 256);
    EXPECT_EQ(bios(m, 0x4F01, 0, 0x104, seg, 0).ax(), 0x014F) << "listed, and still refused";
    EXPECT_EQ(block[0], 0x77);
    EXPECT_EQ(block[255], 0x77);
}

// Runs the same card with its strings in the caller's block and in the ROM. The pointers must
// differ in where they lead, yet the text read through them must be the same.
TEST(Vbe, Vbe2CallerGetsItsStringsInTheBlock) {
    for (bool in_block : {true, false}) {
        machine::Machine::Config config;
        config.card = card("wide");
        config.card.vbe2_strings_in_block = in_block;
        machine::Machine m(std::move(config));
        uint16_t seg = uint16_t(dpmi(m, 0x0100, 513).eax);
        uint8_t* block = m.linear_pointer(seg * 16u, 512);
        std::memcpy(block, "VBE2", 4);
        EXPECT_EQ(bios(m, 0x4F00, 0, 0, seg, 0).ax(), 0x004F);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 4), "VESA");
        uint32_t oem = read32(block + 6), vendor = read32(block + 0x16),
                 product = read32(block + 0x1A), revision = read32(block + 0x1E);
        if (in_block) {
            EXPECT_EQ(oem, uint32_t(seg) << 16 | 0x100);
            // The vendor string starts right after the OEM string and its zero. Adding to the far
            // pointer is enough while the offset does not carry into the segment.
            EXPECT_EQ(vendor, oem + uint32_t(m.card().oem.size()) + 1);
        } else {
            EXPECT_EQ(oem >> 16, 0xC000u);
        }
        auto text = [&](uint32_t far) {
            // The size of 1 checks the first byte alone; std::string then reads on to the
            // terminating zero.
            return std::string(reinterpret_cast<const char*>(m.linear_pointer(flat(far), 1)));
        };
        EXPECT_EQ(text(oem), m.card().oem);
        EXPECT_EQ(text(vendor), m.card().vendor);
        EXPECT_EQ(text(product), m.card().product);
        EXPECT_EQ(text(revision), m.card().revision);
        EXPECT_EQ(read32(block + 0x0E), uint32_t(seg) << 16 | 0x22) << "list stays at 22h";
    }
}

// The signature asks for 512 bytes, but a VBE 1.2 BIOS does not know the request and must stay
// within the 256 bytes of the old block.
TEST(Vbe, Vbe1BiosWritesOnlyTheShortBlockForAVbe2Caller) {
    machine::Machine::Config config;
    config.card = card("default");
    config.card.vbe_version = 0x0102;
    machine::Machine m(std::move(config));
    uint16_t seg = uint16_t(dpmi(m, 0x0100, 513).eax);
    uint8_t* block = m.linear_pointer(seg * 16u, 512);
    // The fill comes before the signature, or it would wipe out the request.
    std::memset(block, 0xAA, 512);
    std::memcpy(block, "VBE2", 4);
    EXPECT_EQ(bios(m, 0x4F00, 0, 0, seg, 0).ax(), 0x004F);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 4), "VESA");
    EXPECT_EQ(read16(block + 4), 0x0102);
    for (int i = 256; i < 512; i++)
        ASSERT_EQ(block[i], 0xAA) << "byte " << i << " is beyond a VBE 1.x block";
}

// Mode information goes into the same buffer as the controller block. Its colour fields start at
// byte 31, so the word at 0x22, which is 34, where the list began, now holds the green position
// and the blue size.
TEST(Vbe, ModeInfoOverwritesAListKeptInTheBlock) {
    auto m = make_machine("wide");
    uint16_t seg = uint16_t(dpmi(*m, 0x0100, 513).eax);
    uint8_t* block = m->linear_pointer(seg * 16u, 512);
    bios(*m, 0x4F00, 0, 0, seg, 0);
    ASSERT_EQ(read16(block + 0x22), m->card().modes[0].number);
    bios(*m, 0x4F01, 0, m->card().modes[5].number, seg, 0);
    EXPECT_NE(read16(block + 0x22), m->card().modes[0].number)
        << "the list must be copied before the first 4F01h";
}

// The largest profiles the reader accepts stay inside every buffer.
TEST(Vbe, ExtremeProfilesStayInBounds) {
    // The two places for the list have different limits, so each is filled to its own. In the
    // block, 110 modes and the end mark take 222 bytes, and 0x22 + 222 is exactly 256, where the
    // strings begin.
    for (bool in_block : {false, true}) {
        // Four strings of 60 letters take 244 bytes with their zeros and end at 0x100 + 244 = 500,
        // inside the 512-byte block. The first mode has the largest picture: 65535 bytes a line
        // for 2048 lines.
        std::string text = "vbe 3.0\noem " + std::string(60, 'o') + "\nvendor " +
                           std::string(60, 'v') + "\nproduct " + std::string(60, 'p') +
                           "\nrevision " + std::string(60, 'r') +
                           "\nmemory 262144\nlfb 0xE0000000\nmodelist " +
                           (in_block ? "block" : "rom") + "\nmode 0x100 4096 2048 32 pitch=65535\n";
        for (int i = 1; i < (in_block ? 110 : 255); i++)
            text += "mode " + std::to_string(0x100 + i) + " 320 200 8\n";
        auto parsed = machine::parse_card_profile(text, "extreme.card");
        ASSERT_TRUE(parsed.card) << parsed.error;
        machine::Machine::Config config;
        config.card = *parsed.card;
        machine::Machine m(std::move(config));
        uint16_t seg = uint16_t(dpmi(m, 0x0100, 513).eax);
        uint8_t* block = m.linear_pointer(seg * 16u, 512);
        std::memcpy(block, "VBE2", 4);
        ASSERT_EQ(bios(m, 0x4F00, 0, 0, seg, 0).ax(), 0x004F);
        const uint8_t* list = m.linear_pointer(flat(read32(block + 0x0E)), 2);
        std::size_t count = 0;
        while (read16(list + 2 * count) != 0xFFFF)
            count++;
        EXPECT_EQ(count, m.card().modes.size());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(
                      m.linear_pointer(flat(read32(block + 0x1E)), 1))),
                  std::string(60, 'r'));
        // 0x4100 is mode 0x100 with bit 14 set, which asks for the linear frame buffer.
        EXPECT_EQ(bios(m, 0x4F02, 0x4100, 0, 0, 0).ax(), 0x004F);
        uint32_t physical = m.card().lfb_base;
        auto map = dpmi(m, 0x0800, physical >> 16, physical & 0xFFFF, 0, 0x0020, 0);
        uint32_t linear = (map.ebx & 0xFFFF) << 16 | (map.ecx & 0xFFFF);
        // About 128 MB, far more than the 2 MB asked of 0800h. It works because the mapping covers
        // the card's whole memory.
        uint8_t* lfb = m.linear_pointer(linear, 65535u * 2048);
        ASSERT_NE(lfb, nullptr);
        lfb[65535u * 2047 + 4095 * 4 + 2] = 0xFF; // the last pixel's red
        machine::Image out;
        m.scan_out(out);
        ASSERT_EQ(out.width, 4096);
        ASSERT_EQ(out.height, 2048);
        EXPECT_EQ(out.rgb[out.rgb.size() - 3], 0xFF);
    }
}

// A profile built in code skips the reader; the BIOS still keeps its limits.
TEST(Vbe, ProfileBuiltInCodeIsCutToTheLimits) {
    machine::Machine::Config config;
    config.card.oem = std::string(5000, 'o');
    config.card.mode_list_in_block = true;
    // More modes than a list in the block can hold. The BIOS must cut the list so that its end
    // mark still fits before the strings.
    for (int i = 0; i < 300; i++) {
        machine::CardMode mode;
        mode.number = uint16_t(0x100 + i), mode.width = 320, mode.height = 200, mode.bpp = 8;
        config.card.modes.push_back(mode);
    }
    machine::Machine m(std::move(config));
    uint16_t seg = uint16_t(dpmi(m, 0x0100, 513).eax);
    uint8_t* block = m.linear_pointer(seg * 16u, 1024);
    // Fills 256 to 767, so a write beyond byte 511 would show. The pointer was taken for 1024
    // bytes to make reading there valid.
    std::memset(block + 256, 0xEE, 512);
    std::memcpy(block, "VBE2", 4);
    ASSERT_EQ(bios(m, 0x4F00, 0, 0, seg, 0).ax(), 0x004F);
    EXPECT_EQ(read16(block + 0x22 + 2 * machine::kMaxModesInBlock), 0xFFFF);
    const char* oem = reinterpret_cast<const char*>(block + 0x100);
    EXPECT_EQ(std::string(oem), std::string(machine::kMaxStringLength, 'o'));
    EXPECT_EQ(block[512], 0xEE) << "nothing written past the 512-byte block";

    // A list offset outside the reserved area is kept inside it.
    for (uint8_t offset : {0x00, 0xFF}) {
        machine::Machine::Config odd;
        odd.card = card("default");
        odd.card.mode_list_in_block = true;
        odd.card.mode_list_offset = offset;
        machine::Machine n(std::move(odd));
        uint16_t at = uint16_t(dpmi(n, 0x0100, 513).eax);
        uint8_t* info = n.linear_pointer(at * 16u, 1024);
        std::memset(info, 0xEE, 1024);
        ASSERT_EQ(bios(n, 0x4F00, 0, 0, at, 0).ax(), 0x004F);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(info), 4), "VESA") << int(offset);
        uint32_t list = read32(info + 0x0E) & 0xFFFF;
        EXPECT_GE(list, 0x22u) << int(offset);
        EXPECT_LE(list, 0xFEu) << int(offset);
        EXPECT_EQ(info[256], 0xEE) << "a caller without VBE2 gets 256 bytes";
    }
}

TEST(Vbe, BlockOutsideTheFirstMegabyteFails) {
    auto m = make_machine();
    // 0xFFFF:0xFF80 is linear 0x10FF70, above the first megabyte. The call must fail and not wrap
    // round to low memory.
    EXPECT_EQ(bios(*m, 0x4F00, 0, 0, 0xFFFF, 0xFF80).ax(), 0x014F);
    EXPECT_EQ(bios(*m, 0x4F01, 0, 0x121, 0xFFFF, 0xFF80).ax(), 0x014F);
}

TEST(Vbe, SetModeStatuses) {
    // One mode-set request: bx is the mode number with bit 14 for the linear buffer, and kind and
    // name describe the display afterwards.
    struct Case {
        const char* card;
        uint16_t bx;
        uint16_t status;
        DisplayKind kind;
        const char* name;
    };
    const Case cases[] = {
        {"default", 0x4121, 0x004F, DisplayKind::Vesa, "vbe:0x0121:320x240x32"},
        {"default", 0x0111, 0x004F, DisplayKind::Vesa, "vbe:0x0111:640x480x16"},
        {"default", 0x41FF, 0x014F, DisplayKind::Text, "text"},
        {"nolfb", 0x4121, 0x014F, DisplayKind::Text, "text"},
        {"nolfb", 0x0121, 0x004F, DisplayKind::Vesa, "vbe:0x0121:320x240x32"},
        {"wide", 0x0013, 0x004F, DisplayKind::Mode13h, "13h"},
        {"wide", 0x4013, 0x014F, DisplayKind::Text, "text"},
        {"default", 0x0013, 0x004F, DisplayKind::Mode13h, "13h"},
    };
    // Each case gets a fresh machine in text mode. A refused request must leave it there, which is
    // why the failing cases expect "text".
    for (const Case& c : cases) {
        auto m = make_machine(c.card);
        machine::Registers r;
        r.eax = 0x4F02, r.ebx = c.bx;
        m->interrupt(0x10, r);
        EXPECT_EQ(r.eax & 0xFFFF, c.status) << c.card << " " << std::hex << c.bx;
        EXPECT_EQ(m->display_mode().kind, c.kind) << c.card << " " << std::hex << c.bx;
        EXPECT_EQ(m->display_mode().name(), c.name);
    }
}

TEST(Vbe, ModeSetClearsDisplayMemoryUnlessBit15) {
    auto m = make_machine();
    const uint32_t physical = m->card().lfb_base;
    auto map = dpmi(*m, 0x0800, physical >> 16, physical & 0xFFFF, 0, 0x0020, 0);
    uint32_t linear = (map.ebx & 0xFFFF) << 16 | (map.ecx & 0xFFFF);
    uint8_t* lfb = m->linear_pointer(linear, 0x200000);
    ASSERT_NE(lfb, nullptr);
    // 0xC121 and 0x4121 differ in bit 15 alone, the request to keep memory. The marker is written
    // anew before each mode set, through the one pointer that stays valid across them.
    for (auto [bx, kept] : {std::pair{0xC121, true}, std::pair{0x4121, false}}) {
        lfb[1000] = 0x5A;
        machine::Registers r;
        r.eax = 0x4F02, r.ebx = uint32_t(bx);
        m->interrupt(0x10, r);
        EXPECT_EQ(lfb[1000] == 0x5A, kept) << std::hex << bx;
    }
    machine::Registers cur;
    cur.eax = 0x4F03;
    m->interrupt(0x10, cur);
    EXPECT_EQ(cur.eax & 0xFFFF, 0x004Fu);
    // The current mode is reported as 0x0121, without the linear bit it was set with.
    EXPECT_EQ(cur.ebx & 0xFFFF, 0x0121u);
}

TEST(VideoBios, TextModeAndMode13h) {
    auto m = make_machine();
    uint8_t* vga = m->linear_pointer(0xA0000, 64000);
    uint8_t* text = m->linear_pointer(machine::kTextScreenAddress, machine::kTextScreenBytes);
    // Bit 7 of AL asks the old BIOS call to keep memory, so 0x93 is mode 13h and 0x83 is text mode
    // 3, both without clearing.
    struct Case {
        uint16_t ax;
        DisplayKind kind;
        bool vga_cleared, text_cleared;
    };
    const Case cases[] = {
        {0x0013, DisplayKind::Mode13h, true, false},
        {0x0093, DisplayKind::Mode13h, false, false},
        {0x0003, DisplayKind::Text, false, true},
        {0x0083, DisplayKind::Text, false, false},
    };
    for (const Case& c : cases) {
        // Marks the last byte of each screen: 320 * 200 = 64000 bytes of graphics, and the last of
        // the 80 * 25 two-byte text cells. Clearing must reach the very end, and a mode set must
        // not touch the other screen.
        vga[63999] = 9;
        text[3998] = 'X', text[3999] = 0x4E;
        machine::Registers r;
        r.eax = c.ax;
        m->interrupt(0x10, r);
        EXPECT_EQ(m->display_mode().kind, c.kind) << std::hex << c.ax;
        EXPECT_EQ(vga[63999] == 0, c.vga_cleared) << std::hex << c.ax;
        EXPECT_EQ(text[3998] == ' ' && text[3999] == 0x07, c.text_cleared) << std::hex << c.ax;
    }
    machine::Registers get;
    get.eax = 0x0F00;
    m->interrupt(0x10, get);
    // AH is 0x50, 80 columns, and AL is 3: the last mode set was 0x83, and the keep bit is not
    // reported.
    EXPECT_EQ(get.eax & 0xFFFF, 0x5003u);
}

TEST(Platform, ForwardsToTheBoundMachine) {
    auto m = make_machine();
    pc_bind(m.get());
    REGS regs{};
    regs.eax = 0x0100;
    regs.ebx = 16;
    pc_interrupt(0x31, &regs);
    EXPECT_EQ(regs.cflag, 0u);
    EXPECT_NE(pc_linear((regs.eax & 0xFFFF) * 16u, 256), nullptr);
    EXPECT_EQ(pc_linear(0x100000, 1), nullptr);

    // A text this long shows that pc_printf does not cut its output to a small fixed buffer.
    std::string long_text(5000, 'q');
    pc_printf("[%s]%d", long_text.c_str(), 42);
    EXPECT_EQ(m->console_text(), "[" + long_text + "]42");

    pc_outp(0x3C8, 5);
    // One DAC entry takes three writes: red, green, blue. Setting the read index to 5 then brings
    // red, 10, back first.
    pc_outp(0x3C9, 10), pc_outp(0x3C9, 20), pc_outp(0x3C9, 30);
    pc_outp(0x3C7, 5);
    EXPECT_EQ(m->port_read(0x3C9), 10); // the writes reached the machine

    void* block = pc_malloc(100);
    EXPECT_NE(block, nullptr);
    pc_free(block);
    EXPECT_EQ(pc_fopen("../escape", "rb"), nullptr);
    // pc_exit must not return to its caller: it leaves by throwing ProgramEnd with the status.
    try {
        pc_exit(5);
        FAIL() << "pc_exit returned";
    } catch (const machine::ProgramEnd& end) {
        EXPECT_EQ(end.status, 5);
    }
    // The binding was made with a plain pointer, so it is taken back before the machine is
    // destroyed.
    pc_bind(nullptr);
}

} // namespace
