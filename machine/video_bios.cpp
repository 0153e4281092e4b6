// video_bios.cpp: INT 10h: the BIOS's text and 13h modes, the cursor and
// the teletype, and the VESA BIOS (4Fh) answering from the card profile:
// its information block, each mode's, and the mode set.
#include "machine/video_bios.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "machine/vbe.h"

namespace machine::detail {

namespace {

// Answers the video interrupt by dispatching on AH, with function 4Fh going on to the VESA calls,
// whose replies are built from the card profile. Mode requests end in set_vga_mode or
// vbe_set_mode, and both record the result through set_display. That record, mode_ with vesa_, is
// shared under mode_mutex_, so view() can tell a scan-out on another thread where the pixels lie.
// The cursor and the BIOS mode number are read back from the emulated low memory instead, which is
// why Saved holds only the mode record.
constexpr uint32_t kRomOem = kRomArea + 0x100, kRomVendor = kRomArea + 0x180,
                   kRomProduct = kRomArea + 0x200, kRomRevision = kRomArea + 0x280,
                   kRomModeList = kRomArea + 0x400;
// The four string areas above lie 0x80 apart, so a longer string would run into the next one.
constexpr std::size_t kRomStringRoom = 0x80; // each string's room in the BIOS's area
// Strictly less, because the terminating zero needs a byte of the room too.
static_assert(kMaxStringLength < kRomStringRoom);

// Writes a BIOS string with its zero into [to, to + room), cut to the
// reader's limit (a profile built in code has not been through the
// reader) and to the room; returns the bytes written.
uint32_t put_string(uint8_t* to, std::size_t room, const std::string& text) {
    // With no room there is no byte for the zero, and room - 1 below would wrap to a huge length.
    if (room == 0)
        return 0;
    std::size_t length = std::min({text.size(), kMaxStringLength, room - 1});
    std::memcpy(to, text.data(), length);
    to[length] = 0;
    return uint32_t(length + 1);
}

} // namespace

// The last row counts only its visible pixels, not the padding up to the pitch. A 640 x 480 source
// at 16 bits with pitch 2048 gives 2048 * 479 + 640 * 2 = 982,272 bytes. Depths round up to whole
// bytes, so 15 bits count as 2. An empty size or a negative pitch gives 0.
std::size_t shown_bytes(const ScanSource& s) {
    if (s.width <= 0 || s.height <= 0 || s.pitch < 0)
        return 0;
    return std::size_t(s.pitch) * std::size_t(s.height - 1) +
           std::size_t(s.width) * std::size_t((s.bpp + 7) / 8);
}

VideoBios::VideoBios(const CardProfile& card, AddressSpace& memory, Console& console)
    : card_(card), memory_(memory), console_(console) {}

void VideoBios::interrupt(Registers& r) {
    uint8_t ah = uint8_t(r.eax >> 8), al = uint8_t(r.eax);
    switch (ah) {
    case 0x00:
        // Bit 7 of AL asks to keep the display memory: AL = 93h sets mode 13h without clearing it.
        set_vga_mode(al & 0x7F, (al & 0x80) == 0);
        return;
    case 0x02: // set cursor: DH row, DL column
        console_.set_cursor(uint8_t(r.edx >> 8), uint8_t(r.edx));
        return;
    case 0x03: // get cursor: DH row, DL column, CX shape
        set_low16(r.edx, uint32_t(memory_.low()[kBdaCursor + 1]) << 8 | memory_.low()[kBdaCursor]);
        set_low16(r.ecx, 0x0607);
        return;
    case 0x0E:
        // In the graphics modes the character is dropped.
        if (mode_.kind == DisplayKind::Text)
            console_.teletype(char(al));
        return;
    case 0x0F: // get mode: AL mode, AH columns, BH page
        set_low16(r.eax, 80u << 8 | memory_.low()[kBdaVideoMode]);
        // Clears BH, the page number, and keeps the caller's BL.
        set_low16(r.ebx, r.ebx & 0xFF);
        return;
    case 0x4F:
        vbe(r);
        return;
    default:
        return;
    }
}

// Mode and VESA details change under one lock, so a reader cannot pair a new mode with the old
// pitch or masks. A null vesa_mode leaves vesa_ stale, which does no harm because view() uses it
// only when the kind is Vesa.
void VideoBios::set_display(DisplayMode m, const CardMode* vesa_mode) {
    std::lock_guard lock(mode_mutex_);
    mode_ = m;
    if (vesa_mode)
        vesa_ = *vesa_mode;
}

bool VideoBios::set_vga_mode(uint32_t number, bool clear) {
    if (number == 0x03 || number == 0x02) {
        // Mode 2 is recorded as mode 3, here and in the BIOS data area.
        set_display(DisplayMode{DisplayKind::Text, 3, 640, 400, 4}, nullptr);
        // Each cell is a blank followed by attribute 07h, light grey on black. Filling with zeros
        // would make the attribute black on black.
        if (clear)
            for (uint32_t i = 0; i < kTextScreenBytes; i += 2)
                memory_.low()[kTextScreenAddress + i] = ' ',
                                                   memory_.low()[kTextScreenAddress + i + 1] = 0x07;
        // The cursor goes home even when the text is kept.
        console_.set_cursor(0, 0);
        memory_.low()[kBdaVideoMode] = 3;
        return true;
    }
    if (number == 0x13) {
        set_display(DisplayMode{DisplayKind::Mode13h, 0x13, 320, 200, 8}, nullptr);
        // Clears the whole 64 KB window, beyond the 64,000 bytes that are shown.
        if (clear)
            std::memset(memory_.low() + kVgaWindow, 0, 0x10000);
        memory_.low()[kBdaVideoMode] = 0x13;
        return true;
    }
    return false; // other BIOS modes are not emulated
}

// The first entry wins when a number is listed twice. The result points into the card profile's
// own list, or is null when the number is absent.
const CardMode* VideoBios::find_mode(uint32_t number) const {
    for (const CardMode& m : card().modes)
        if (m.number == number)
            return &m;
    return nullptr;
}

void VideoBios::vbe(Registers& r) {
    if (card().vbe_version == kNoVbe)
        return; // no VESA BIOS: function 4Fh is unknown, the registers come back as they went
    uint8_t function = uint8_t(r.eax);
    // Failure is the default, so an unknown subfunction returns 014Fh: AL = 4Fh says VBE is
    // present, AH = 1 that the call failed.
    uint16_t status = vbe::kStatusFailed;
    switch (function) {
    case 0x00:
        status = vbe_info(r.es, r.edi) ? vbe::kStatusOk : vbe::kStatusFailed;
        break;
    case 0x01:
        // Drops the flag bits 14 and 15, so 4101h asks about mode 101h.
        status = mode_info(r.ecx & 0x3FFF, r.es, r.edi) ? vbe::kStatusOk : vbe::kStatusFailed;
        break;
    case 0x02:
        status = vbe_set_mode(r.ebx & 0xFFFF) ? vbe::kStatusOk : vbe::kStatusFailed;
        break;
    case 0x03:
        // Setting a VESA mode does not update the mode byte in the BIOS data area, so its number
        // has to come from mode_.
        set_low16(r.ebx,
                  mode_.kind == DisplayKind::Vesa ? mode_.number : memory_.low()[kBdaVideoMode]);
        status = vbe::kStatusOk;
        break;
    default:
        break;
    }
    set_low16(r.eax, status);
}

// 4F00h: the VbeInfoBlock at ES:DI.
bool VideoBios::vbe_info(uint32_t es, uint32_t di) {
    const uint32_t address = AddressSpace::real_address(es, di);
    // Only the first 256 bytes are checked here, because the signature must be read before the
    // block's full size is known.
    uint8_t* b = memory_.low_range(address, vbe::kInfoBlockV1Bytes);
    if (!b)
        return false;
    const bool vbe2_caller = std::memcmp(b, "VBE2", 4) == 0;
    const bool vbe2 = card().vbe_version >= 0x0200;
    // A VBE 1.x BIOS knows only the 256-byte block, whatever the caller asks.
    const std::size_t size = vbe2_caller && vbe2 ? sizeof(vbe::InfoBlock) : vbe::kInfoBlockV1Bytes;
    // A VBE 2.0 caller gets 512 bytes, so the longer range needs its own check before anything is
    // written.
    if (!memory_.low_range(address, uint32_t(size)))
        return false;
    // The block is built in a local and copied out at the end, after the caller's signature has
    // been read.
    vbe::InfoBlock info{};
    std::memcpy(info.VbeSignature, "VESA", 4);
    info.VbeVersion = card().vbe_version;
    info.Capabilities = 0; // fixed 6-bit DAC, VGA compatible
    info.TotalMemory = uint16_t(card().total_memory_kb / 64);

    struct Text {
        uint32_t rom; // its place in the BIOS's own area
        const std::string* text;
        uint32_t at = 0; // where the caller is pointed
    } texts[] = {{kRomOem, &card().oem},
                 {kRomVendor, &card().vendor},
                 {kRomProduct, &card().product},
                 {kRomRevision, &card().revision}};
    // The strings always go to the BIOS's own area first; the pointers stay there unless the block
    // takes the strings below.
    for (Text& t : texts) {
        put_string(memory_.low() + t.rom, kRomStringRoom, *t.text);
        t.at = t.rom;
    }
    if (vbe2 && vbe2_caller && card().vbe2_strings_in_block) {
        std::size_t used = 0;
        for (Text& t : texts) {
            // The pointer is into the caller's block while the bytes go into the local one. If the
            // first string is 3 characters long it uses 4 bytes with its zero, so the second is at
            // address + 104h.
            t.at = address + uint32_t(offsetof(vbe::InfoBlock, OemData) + used);
            used += put_string(info.OemData + used, sizeof info.OemData - used, *t.text);
        }
    }
    info.OemStringPtr = AddressSpace::far_pointer(texts[0].at, es);
    // These fields end at offset 22h, so they reach even a caller who is given only 256 bytes.
    if (vbe2 && (vbe2_caller || card().vbe2_fields_for_any_caller)) {
        info.OemSoftwareRev = card().oem_software_rev;
        info.OemVendorNamePtr = AddressSpace::far_pointer(texts[1].at, es);
        info.OemProductNamePtr = AddressSpace::far_pointer(texts[2].at, es);
        info.OemProductRevPtr = AddressSpace::far_pointer(texts[3].at, es);
    }

    // The list may start no earlier than 22h, where the reserved bytes begin, and no later than
    // FEh, where the two-byte end mark still fits in the 256 bytes every caller receives.
    const bool in_block = card().mode_list_in_block;
    // Within the reserved area, whatever a profile built in code says.
    const uint32_t offset = std::clamp<uint32_t>(card().mode_list_offset, 0x22, 0xFE);
    const std::size_t count =
        std::min(card().modes.size(), in_block ? modes_in_block(offset) : kMaxModes);
    uint8_t* list =
        in_block ? reinterpret_cast<uint8_t*>(&info) + offset : memory_.low() + kRomModeList;
    for (std::size_t i = 0; i < count; i++)
        put16(list + 2 * i, card().modes[i].number);
    put16(list + 2 * count, 0xFFFF);
    // An in-block list was written into the local copy, so the pointer is worked out from the
    // caller's address instead.
    info.VideoModePtr = AddressSpace::far_pointer(in_block ? address + offset : kRomModeList, es);
    std::memcpy(b, &info, size);
    return true;
}

// 4F01h: the ModeInfoBlock of `number` at ES:DI.
bool VideoBios::mode_info(uint32_t number, uint32_t es, uint32_t di) {
    const CardMode* listed = find_mode(number);
    uint8_t* b = memory_.low_range(AddressSpace::real_address(es, di), sizeof(vbe::ModeInfoBlock));
    // A listed mode can refuse this query through info_fails; vbe_set_mode does not look at that
    // flag.
    if (!listed || !b || listed->info_fails)
        return false; // the caller's block is left as it was
    const CardMode m = resolved_mode(*listed);
    const uint8_t model = m.memory_model.value_or(0);
    vbe::ModeInfoBlock info{};
    info.ModeAttributes = m.attributes;
    info.WinAAttributes = 0x07; // exists, readable, writable
    info.WinGranularity = 64;
    info.WinSize = 64;
    info.WinASegment = 0xA000;
    info.BytesPerScanLine = m.pitch;
    info.XResolution = m.width;
    info.YResolution = m.height;
    info.XCharSize = 8, info.YCharSize = 16;
    info.NumberOfPlanes = m.bpp == 4 && model == 3 ? 4 : 1;
    info.BitsPerPixel = m.bpp;
    info.NumberOfBanks = 1;
    info.MemoryModel = model;
    const uint32_t page = uint32_t(m.pitch) * m.height;
    // The field counts the pages beyond the first. With 4096 KB and a pitch of 640 over 480 rows,
    // 4,194,304 / 307,200 gives 13 pages, stored as 12. A zero page size gives 0, and the cap of
    // 255 keeps the value within its byte.
    const uint32_t pages = page ? card().total_memory_kb * 1024 / page : 0;
    info.NumberOfImagePages = uint8_t(std::min<uint32_t>(pages > 0 ? pages - 1 : 0, 255));
    info.Reserved = 1;
    info.RedMaskSize = m.red_size, info.RedFieldPosition = m.red_pos;
    info.GreenMaskSize = m.green_size, info.GreenFieldPosition = m.green_pos;
    info.BlueMaskSize = m.blue_size, info.BlueFieldPosition = m.blue_pos;
    info.RsvdMaskSize = m.rsvd_size, info.RsvdFieldPosition = m.rsvd_pos;
    info.DirectColorModeInfo = m.rsvd_size ? 0x02 : 0x00; // reserved field usable
    info.PhysBasePtr = m.lfb ? card().lfb_base : m.phys_base.value_or(0);
    // For an older card these fields stay zero.
    if (card().vbe_version >= 0x0300) {
        info.LinBytesPerScanLine = m.pitch;
        info.BnkNumberOfImagePages = info.LinNumberOfImagePages = info.NumberOfImagePages;
        info.LinRedMaskSize = m.red_size, info.LinRedFieldPosition = m.red_pos;
        info.LinGreenMaskSize = m.green_size, info.LinGreenFieldPosition = m.green_pos;
        info.LinBlueMaskSize = m.blue_size, info.LinBlueFieldPosition = m.blue_pos;
        info.LinRsvdMaskSize = m.rsvd_size, info.LinRsvdFieldPosition = m.rsvd_pos;
    }
    std::memcpy(b, &info, sizeof info);
    return true;
}

// 4F02h: BX mode, bit 14 linear frame buffer, bit 15 keep display memory.
bool VideoBios::vbe_set_mode(uint32_t bx) {
    bool use_lfb = bx & 0x4000, clear = !(bx & 0x8000);
    uint32_t number = bx & 0x3FFF;
    const CardMode* listed = find_mode(number);
    if (!listed) {
        // A standard mode number need not be in the card's list, but it cannot be combined with
        // the linear frame buffer.
        if (number < 0x100 && !use_lfb)
            return set_vga_mode(number, clear);
        return false;
    }
    if (use_lfb && !listed->lfb)
        return false;
    // Even when the card lists 13h, the banked form is set as the BIOS mode, so view() reads it
    // from the VGA window and not from the card's memory.
    if (number == 0x13 && !use_lfb)
        return set_vga_mode(number, clear);
    CardMode m = resolved_mode(*listed);
    set_display(DisplayMode{DisplayKind::Vesa, m.number, m.width, m.height, m.bpp}, &m);
    if (clear)
        memory_.clear_vram();
    return true;
}

DisplayMode VideoBios::mode() const {
    std::lock_guard lock(mode_mutex_);
    return mode_;
}

VideoBios::Saved VideoBios::save() const {
    std::lock_guard lock(mode_mutex_);
    return Saved{mode_, vesa_};
}

// Puts back the mode record alone; display memory and the BIOS data area are not touched.
void VideoBios::restore(const Saved& saved) {
    std::lock_guard lock(mode_mutex_);
    mode_ = saved.mode;
    vesa_ = saved.vesa;
}

DisplayView VideoBios::view(const uint8_t* dac) const {
    DisplayView view;
    CardMode shown;
    {
        // The lock covers only the copies; the rest of the view is built from them, so a mode set
        // is not held up.
        std::lock_guard lock(mode_mutex_);
        view.mode = mode_;
        shown = vesa_;
    }
    ScanSource& source = view.source;
    switch (view.mode.kind) {
    case DisplayKind::Text:
        view.cells = memory_.low() + kTextScreenAddress;
        view.bytes = kTextScreenBytes;
        // Text leaves early with `source` at its defaults, as its size is already known.
        return view;
    case DisplayKind::Mode13h:
        source.memory = memory_.low() + kVgaWindow;
        source.width = 320, source.height = 200, source.pitch = 320, source.bpp = 8;
        break;
    case DisplayKind::Vesa:
        source.memory = memory_.vram();
        source.width = shown.width, source.height = shown.height;
        source.pitch = shown.pitch, source.bpp = shown.bpp;
        source.red_size = shown.red_size, source.red_pos = shown.red_pos;
        source.green_size = shown.green_size, source.green_pos = shown.green_pos;
        source.blue_size = shown.blue_size, source.blue_pos = shown.blue_pos;
        break;
    }
    source.dac = dac;
    view.bytes = shown_bytes(source);
    return view;
}

} // namespace machine::detail
