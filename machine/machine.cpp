// machine.cpp: the emulated PC: address space, DPMI host, video BIOS and VESA
// BIOS, DAC, keyboard buffer, console teletype, heap and program end.
#include "machine/machine.h"

#include "machine/devices.h"
#include "machine/vbe.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <sys/stat.h>

namespace machine {

namespace {

constexpr uint32_t kConventionalBytes = 0x100000; // the first megabyte
constexpr uint32_t kVgaWindow = 0xA0000;          // mode 13h display memory, 64 KB
constexpr uint32_t kRomArea = 0xC0000;            // the video BIOS: its strings and mode list
constexpr uint32_t kRomOem = kRomArea + 0x100, kRomVendor = kRomArea + 0x180,
                   kRomProduct = kRomArea + 0x200, kRomRevision = kRomArea + 0x280,
                   kRomModeList = kRomArea + 0x400;
constexpr std::size_t kRomStringRoom = 0x80; // each string's room in the BIOS's area
static_assert(kMaxStringLength < kRomStringRoom);
constexpr uint32_t kBdaVideoMode = 0x449, kBdaCursor = 0x450; // BIOS data area

struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
};

void put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v), p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    put16(p, v), put16(p + 2, v >> 16);
}
uint16_t get16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
uint32_t get32(const uint8_t* p) {
    return get16(p) | uint32_t(get16(p + 2)) << 16;
}
void set_low16(uint32_t& reg, uint32_t value) {
    reg = (reg & 0xFFFF0000u) | (value & 0xFFFF);
}

// Where a scan-out of the display reads: the text cells, or a graphics
// source, with the bytes from its row 0 to the last pixel shown.
struct DisplayView {
    DisplayMode mode;
    const uint8_t* cells = nullptr; // the text mode's
    ScanSource source;              // the graphics modes'
    std::size_t bytes = 0;
};

// The bytes from row 0 to the last pixel shown.
std::size_t shown_bytes(const ScanSource& s) {
    if (s.width <= 0 || s.height <= 0 || s.pitch < 0)
        return 0;
    return std::size_t(s.pitch) * std::size_t(s.height - 1) +
           std::size_t(s.width) * std::size_t((s.bpp + 7) / 8);
}

} // namespace

std::string DisplayMode::name() const {
    switch (kind) {
    case DisplayKind::Text:
        return "text";
    case DisplayKind::Mode13h:
        return "13h";
    case DisplayKind::Vesa:
        break;
    }
    char text[64];
    std::snprintf(text, sizeof text, "vbe:0x%04x:%dx%dx%d", number, width, height, bpp);
    return text;
}

struct Machine::State {
    Config config;
    std::vector<uint8_t> low = std::vector<uint8_t>(kConventionalBytes);
    std::unique_ptr<uint8_t, FreeDeleter> vram;
    // Display memory is still all zero: calloc'd and no pointer into it ever
    // handed out, so a mode set need not clear it. Once false, it stays false.
    bool vram_zero = true;
    uint32_t vram_bytes = 0;
    uint32_t window_base = 0; // linear address of card memory offset 0 once mapped

    struct Mapping {
        uint32_t linear, offset, size;
    };
    std::vector<Mapping> mappings;

    detail::DosArena dos;

    mutable std::mutex mode_mutex;
    DisplayMode mode;
    CardMode vesa; // the VESA mode set, when mode.kind is Vesa

    detail::Dac dac;
    uint8_t input_status = 0;

    detail::KeyBuffer keys;
    std::function<void(Boundary)> boundary;
    std::atomic<uint64_t> boundaries{0};

    mutable std::mutex console_mutex;
    std::string console;

    detail::Heap heap;

    explicit State(Config c) : config(std::move(c)), heap(config.heap_bytes) {}

    const CardProfile& card() const { return config.card; }

    // ---- conventional memory
    uint8_t* low_range(uint32_t address, uint32_t size) {
        if (uint64_t(address) + size > kConventionalBytes)
            return nullptr;
        return low.data() + address;
    }
    static uint32_t real_address(uint32_t segment, uint32_t offset) {
        return (segment & 0xFFFF) * 16 + (offset & 0xFFFF);
    }
    // A real-mode far pointer to `address`: in the video BIOS segment C000h
    // for its own area, else relative to `segment` (the caller's block) when
    // it can be, else normalised.
    static uint32_t far_pointer(uint32_t address, uint32_t segment) {
        if (address >= kRomArea && address - kRomArea <= 0xFFFF)
            return (kRomArea >> 4) << 16 | (address - kRomArea);
        uint32_t base = (segment & 0xFFFF) * 16;
        if (address >= base && address - base <= 0xFFFF)
            return (segment & 0xFFFF) << 16 | (address - base);
        return (address >> 4) << 16 | (address & 0xF);
    }

    // ---- DPMI
    void dpmi(Registers& r) {
        r.cflag = 0;
        auto fail = [&](uint32_t code) {
            set_low16(r.eax, code);
            r.cflag = 1;
        };
        switch (r.eax & 0xFFFF) {
        case 0x0100: { // allocate DOS memory: BX paragraphs -> AX segment, DX selector
            auto block = dos.allocate(r.ebx & 0xFFFF);
            if (!block.ok) {
                fail(0x0008); // insufficient memory; BX = the largest block
                set_low16(r.ebx, block.largest);
                return;
            }
            set_low16(r.eax, block.segment);
            set_low16(r.edx, block.selector);
            return;
        }
        case 0x0101: // free DOS memory: DX selector
            if (!dos.release(uint16_t(r.edx)))
                fail(0x8022); // invalid selector
            return;
        case 0x0300: // simulate real-mode interrupt: BL, ES:EDI = call structure
            if (r.block == nullptr)
                return fail(0x8021);
            real_mode_interrupt(r.ebx & 0xFF, static_cast<uint8_t*>(r.block));
            return;
        case 0x0800: { // physical address mapping: BX:CX address, SI:DI size -> BX:CX
            uint32_t physical = (r.ebx & 0xFFFF) << 16 | (r.ecx & 0xFFFF);
            uint32_t size = (r.esi & 0xFFFF) << 16 | (r.edi & 0xFFFF);
            if (physical < kConventionalBytes)
                return; // the first megabyte is mapped one to one already
            uint64_t base = card().lfb_base;
            if (size == 0 || physical < base || uint64_t(physical) + size > base + vram_bytes)
                return fail(0x8021); // nothing of ours lives there
            uint32_t offset = physical - uint32_t(base);
            // The mapping reaches to the end of the card's memory, so that a
            // show writing past the size it locked stays in video memory.
            uint32_t linear = window_base + offset;
            mappings.push_back(Mapping{linear, offset, vram_bytes - offset});
            set_low16(r.ebx, linear >> 16);
            set_low16(r.ecx, linear);
            return;
        }
        case 0x0801: { // free physical address mapping: BX:CX linear address
            uint32_t linear = (r.ebx & 0xFFFF) << 16 | (r.ecx & 0xFFFF);
            if (linear < kConventionalBytes)
                return;
            auto it = std::find_if(mappings.begin(), mappings.end(),
                                   [&](const Mapping& m) { return m.linear == linear; });
            if (it == mappings.end())
                return fail(0x8025); // invalid linear address
            mappings.erase(it);
            return;
        }
        default:
            return fail(0x8001); // unsupported function
        }
    }

    // The DPMI real-mode call structure: EDI@0 ESI@4 EBP@8 EBX@16 EDX@20 ECX@24
    // EAX@28 flags@32 ES@34 DS@36 FS@38 GS@40 IP@42 CS@44 SP@46 SS@48.
    void real_mode_interrupt(uint8_t number, uint8_t* s) {
        Registers rm;
        rm.edi = get32(s + 0), rm.esi = get32(s + 4), rm.ebx = get32(s + 16);
        rm.edx = get32(s + 20), rm.ecx = get32(s + 24), rm.eax = get32(s + 28);
        rm.es = get16(s + 34), rm.ds = get16(s + 36);
        if (number == 0x10)
            video_bios(rm);
        // other interrupts reach an IRET: the registers come back as they went in
        put32(s + 0, rm.edi), put32(s + 4, rm.esi), put32(s + 16, rm.ebx);
        put32(s + 20, rm.edx), put32(s + 24, rm.ecx), put32(s + 28, rm.eax);
        put16(s + 34, rm.es), put16(s + 36, rm.ds);
        put16(s + 32, (get16(s + 32) & ~1u) | (rm.cflag & 1));
    }

    // ---- video BIOS
    void video_bios(Registers& r) {
        uint8_t ah = uint8_t(r.eax >> 8), al = uint8_t(r.eax);
        switch (ah) {
        case 0x00:
            set_vga_mode(al & 0x7F, (al & 0x80) == 0);
            return;
        case 0x02: // set cursor: DH row, DL column
            set_cursor(uint8_t(r.edx >> 8), uint8_t(r.edx));
            return;
        case 0x03: // get cursor: DH row, DL column, CX shape
            set_low16(r.edx, uint32_t(low[kBdaCursor + 1]) << 8 | low[kBdaCursor]);
            set_low16(r.ecx, 0x0607);
            return;
        case 0x0E:
            if (mode.kind == DisplayKind::Text)
                teletype(char(al));
            return;
        case 0x0F: // get mode: AL mode, AH columns, BH page
            set_low16(r.eax, 80u << 8 | low[kBdaVideoMode]);
            set_low16(r.ebx, r.ebx & 0xFF);
            return;
        case 0x4F:
            vbe(r);
            return;
        default:
            return;
        }
    }

    void set_display(DisplayMode m, const CardMode* vesa_mode) {
        std::lock_guard lock(mode_mutex);
        mode = m;
        if (vesa_mode)
            vesa = *vesa_mode;
    }

    bool set_vga_mode(uint32_t number, bool clear) {
        if (number == 0x03 || number == 0x02) {
            set_display(DisplayMode{DisplayKind::Text, 3, 640, 400, 4}, nullptr);
            if (clear)
                for (uint32_t i = 0; i < kTextScreenBytes; i += 2)
                    low[kTextScreenAddress + i] = ' ', low[kTextScreenAddress + i + 1] = 0x07;
            set_cursor(0, 0);
            low[kBdaVideoMode] = 3;
            return true;
        }
        if (number == 0x13) {
            set_display(DisplayMode{DisplayKind::Mode13h, 0x13, 320, 200, 8}, nullptr);
            if (clear)
                std::memset(low.data() + kVgaWindow, 0, 0x10000);
            low[kBdaVideoMode] = 0x13;
            return true;
        }
        return false; // other BIOS modes are not emulated
    }

    const CardMode* find_mode(uint32_t number) const {
        for (const CardMode& m : card().modes)
            if (m.number == number)
                return &m;
        return nullptr;
    }

    void vbe(Registers& r) {
        if (card().vbe_version == kNoVbe)
            return; // no VESA BIOS: function 4Fh is unknown, the registers come back as they went
        uint8_t function = uint8_t(r.eax);
        uint16_t status = vbe::kStatusFailed;
        switch (function) {
        case 0x00:
            status = vbe_info(r.es, r.edi) ? vbe::kStatusOk : vbe::kStatusFailed;
            break;
        case 0x01:
            status = mode_info(r.ecx & 0x3FFF, r.es, r.edi) ? vbe::kStatusOk : vbe::kStatusFailed;
            break;
        case 0x02:
            status = vbe_set_mode(r.ebx & 0xFFFF) ? vbe::kStatusOk : vbe::kStatusFailed;
            break;
        case 0x03:
            set_low16(r.ebx, mode.kind == DisplayKind::Vesa ? mode.number : low[kBdaVideoMode]);
            status = vbe::kStatusOk;
            break;
        default:
            break;
        }
        set_low16(r.eax, status);
    }

    // Writes a BIOS string with its zero into [to, to + room), cut to the
    // reader's limit (a profile built in code has not been through the
    // reader) and to the room; returns the bytes written.
    static uint32_t put_string(uint8_t* to, std::size_t room, const std::string& text) {
        if (room == 0)
            return 0;
        std::size_t length = std::min({text.size(), kMaxStringLength, room - 1});
        std::memcpy(to, text.data(), length);
        to[length] = 0;
        return uint32_t(length + 1);
    }

    // 4F00h: the VbeInfoBlock at ES:DI.
    bool vbe_info(uint32_t es, uint32_t di) {
        const uint32_t address = real_address(es, di);
        uint8_t* b = low_range(address, vbe::kInfoBlockV1Bytes);
        if (!b)
            return false;
        const bool vbe2_caller = std::memcmp(b, "VBE2", 4) == 0;
        const bool vbe2 = card().vbe_version >= 0x0200;
        // A VBE 1.x BIOS knows only the 256-byte block, whatever the caller asks.
        const std::size_t size =
            vbe2_caller && vbe2 ? sizeof(vbe::InfoBlock) : vbe::kInfoBlockV1Bytes;
        if (!low_range(address, uint32_t(size)))
            return false;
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
        for (Text& t : texts) {
            put_string(low.data() + t.rom, kRomStringRoom, *t.text);
            t.at = t.rom;
        }
        if (vbe2 && vbe2_caller && card().vbe2_strings_in_block) {
            std::size_t used = 0;
            for (Text& t : texts) {
                t.at = address + uint32_t(offsetof(vbe::InfoBlock, OemData) + used);
                used += put_string(info.OemData + used, sizeof info.OemData - used, *t.text);
            }
        }
        info.OemStringPtr = far_pointer(texts[0].at, es);
        if (vbe2 && (vbe2_caller || card().vbe2_fields_for_any_caller)) {
            info.OemSoftwareRev = card().oem_software_rev;
            info.OemVendorNamePtr = far_pointer(texts[1].at, es);
            info.OemProductNamePtr = far_pointer(texts[2].at, es);
            info.OemProductRevPtr = far_pointer(texts[3].at, es);
        }

        const bool in_block = card().mode_list_in_block;
        // Within the reserved area, whatever a profile built in code says.
        const uint32_t offset = std::clamp<uint32_t>(card().mode_list_offset, 0x22, 0xFE);
        const std::size_t count =
            std::min(card().modes.size(), in_block ? modes_in_block(offset) : kMaxModes);
        uint8_t* list =
            in_block ? reinterpret_cast<uint8_t*>(&info) + offset : low.data() + kRomModeList;
        for (std::size_t i = 0; i < count; i++)
            put16(list + 2 * i, card().modes[i].number);
        put16(list + 2 * count, 0xFFFF);
        info.VideoModePtr = far_pointer(in_block ? address + offset : kRomModeList, es);
        std::memcpy(b, &info, size);
        return true;
    }

    // 4F01h: the ModeInfoBlock of `number` at ES:DI.
    bool mode_info(uint32_t number, uint32_t es, uint32_t di) {
        const CardMode* listed = find_mode(number);
        uint8_t* b = low_range(real_address(es, di), sizeof(vbe::ModeInfoBlock));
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
        const uint32_t pages = page ? card().total_memory_kb * 1024 / page : 0;
        info.NumberOfImagePages = uint8_t(std::min<uint32_t>(pages > 0 ? pages - 1 : 0, 255));
        info.Reserved = 1;
        info.RedMaskSize = m.red_size, info.RedFieldPosition = m.red_pos;
        info.GreenMaskSize = m.green_size, info.GreenFieldPosition = m.green_pos;
        info.BlueMaskSize = m.blue_size, info.BlueFieldPosition = m.blue_pos;
        info.RsvdMaskSize = m.rsvd_size, info.RsvdFieldPosition = m.rsvd_pos;
        info.DirectColorModeInfo = m.rsvd_size ? 0x02 : 0x00; // reserved field usable
        info.PhysBasePtr = m.lfb ? card().lfb_base : m.phys_base.value_or(0);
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
    bool vbe_set_mode(uint32_t bx) {
        bool use_lfb = bx & 0x4000, clear = !(bx & 0x8000);
        uint32_t number = bx & 0x3FFF;
        const CardMode* listed = find_mode(number);
        if (!listed) {
            if (number < 0x100 && !use_lfb)
                return set_vga_mode(number, clear);
            return false;
        }
        if (use_lfb && !listed->lfb)
            return false;
        if (number == 0x13 && !use_lfb)
            return set_vga_mode(number, clear);
        CardMode m = resolved_mode(*listed);
        set_display(DisplayMode{DisplayKind::Vesa, m.number, m.width, m.height, m.bpp}, &m);
        if (clear && !vram_zero)
            std::memset(vram.get(), 0, vram_bytes);
        return true;
    }

    // ---- text screen and console teletype
    void set_cursor(uint8_t row, uint8_t column) {
        low[kBdaCursor] = std::min<uint8_t>(column, 79);
        low[kBdaCursor + 1] = std::min<uint8_t>(row, 24);
    }

    void teletype(char c) {
        uint32_t column = low[kBdaCursor], row = low[kBdaCursor + 1];
        uint8_t* screen = low.data() + kTextScreenAddress;
        switch (c) {
        case '\r':
            column = 0;
            break;
        case '\n': // the C library's text-mode output writes CR LF for "\n"
            column = 0;
            row++;
            break;
        case '\b':
            if (column > 0)
                column--;
            break;
        case '\a':
            break;
        case '\t':
            column = std::min<uint32_t>((column / 8 + 1) * 8, 80);
            break;
        default:
            screen[(row * 80 + column) * 2] = uint8_t(c); // the cell keeps its attribute
            column++;
            break;
        }
        if (column >= 80) {
            column = 0;
            row++;
        }
        if (row >= 25) {
            std::memmove(screen, screen + 160, 24 * 160);
            for (uint32_t i = 24 * 160; i < 25 * 160; i += 2)
                screen[i] = ' ', screen[i + 1] = 0x07;
            row = 24;
        }
        low[kBdaCursor] = uint8_t(column);
        low[kBdaCursor + 1] = uint8_t(row);
    }

    // ---- scan-out
    DisplayView display_view() const {
        DisplayView view;
        CardMode shown;
        {
            std::lock_guard lock(mode_mutex);
            view.mode = mode;
            shown = vesa;
        }
        ScanSource& source = view.source;
        switch (view.mode.kind) {
        case DisplayKind::Text:
            view.cells = low.data() + kTextScreenAddress;
            view.bytes = kTextScreenBytes;
            return view;
        case DisplayKind::Mode13h:
            source.memory = low.data() + kVgaWindow;
            source.width = 320, source.height = 200, source.pitch = 320, source.bpp = 8;
            break;
        case DisplayKind::Vesa:
            source.memory = vram.get();
            source.width = shown.width, source.height = shown.height;
            source.pitch = shown.pitch, source.bpp = shown.bpp;
            source.red_size = shown.red_size, source.red_pos = shown.red_pos;
            source.green_size = shown.green_size, source.green_pos = shown.green_pos;
            source.blue_size = shown.blue_size, source.blue_pos = shown.blue_pos;
            break;
        }
        source.dac = dac.entries();
        view.bytes = shown_bytes(source);
        return view;
    }

    // ---- boundaries
    void pass_boundary(Boundary kind) {
        boundaries.fetch_add(1);
        if (boundary)
            boundary(kind);
    }
};

Machine::Machine(Config config) : state_(std::make_unique<State>(std::move(config))) {
    State& s = *state_;
    s.vram_bytes = video_memory_bytes(s.config.card);
    s.vram.reset(static_cast<uint8_t*>(std::calloc(s.vram_bytes, 1)));
    if (!s.vram)
        throw std::bad_alloc();
    // The mapped window must not overlap the physical range, so that a show
    // using the physical address where it should use the linear one fails.
    uint64_t physical = s.config.card.lfb_base;
    for (uint64_t candidate : {0x40000000ull, 0x80000000ull, 0xC0000000ull, 0x10000000ull}) {
        bool overlaps = candidate < physical + s.vram_bytes && physical < candidate + s.vram_bytes;
        if (!overlaps && candidate + s.vram_bytes <= 0x100000000ull) {
            s.window_base = uint32_t(candidate);
            break;
        }
    }
    if (s.window_base == 0 || physical < kConventionalBytes ||
        physical + s.vram_bytes > 0x100000000ull)
        throw std::invalid_argument("the card's memory does not fit the 32-bit address space");
    s.set_vga_mode(3, true);
}

Machine::~Machine() = default;

void Machine::interrupt(int number, Registers& regs) {
    if (number == 0x31)
        state_->dpmi(regs);
    else if (number == 0x10) {
        regs.cflag = 0;
        state_->video_bios(regs);
    }
}

void Machine::port_write(uint16_t port, uint8_t value) {
    state_->dac.write(port, value);
}

uint8_t Machine::port_read(uint16_t port) {
    State& s = *state_;
    if (auto value = s.dac.read(port))
        return *value;
    if (port == 0x3DA) { // input status: retrace and display-enable bits toggle per read
        s.input_status ^= 0x09;
        return s.input_status;
    }
    return 0xFF; // nothing answers
}

uint8_t* Machine::linear_pointer(uint32_t address, uint32_t size) {
    State& s = *state_;
    // An empty range still needs its address inside a mapping: the end of
    // one is no address of it.
    const uint32_t span = size ? size : 1;
    if (uint8_t* p = s.low_range(address, span))
        return p;
    for (const State::Mapping& m : s.mappings)
        if (address >= m.linear && uint64_t(address) + span <= uint64_t(m.linear) + m.size) {
            s.vram_zero = false; // the caller may write through it
            return s.vram.get() + m.offset + (address - m.linear);
        }
    return nullptr;
}

bool Machine::key_waiting() {
    State& s = *state_;
    if (s.keys.waiting())
        return true;
    s.pass_boundary(Boundary::Poll);
    return s.keys.waiting();
}

int Machine::key_read() {
    State& s = *state_;
    for (;;) {
        if (auto code = s.keys.take())
            return *code;
        if (!s.boundary) { // no host pacing: wait for the key itself
            s.boundaries.fetch_add(1);
            return s.keys.wait_and_take();
        }
        s.pass_boundary(Boundary::KeyWait);
    }
}

void Machine::console_write(const char* text, std::size_t length) {
    State& s = *state_;
    {
        std::lock_guard lock(s.console_mutex);
        s.console.append(text, length);
    }
    if (s.config.console_mirror)
        s.config.console_mirror->write(text, std::streamsize(length));
    if (s.mode.kind == DisplayKind::Text)
        for (std::size_t i = 0; i < length; i++)
            s.teletype(text[i]);
}

void Machine::console_flush() {
    if (state_->config.console_mirror)
        state_->config.console_mirror->flush();
}

void* Machine::heap_alloc(std::size_t size) {
    return state_->heap.allocate(size);
}

void Machine::heap_free(void* block) {
    state_->heap.release(block);
}

FILE* Machine::open_file(const char* name, const char* mode) {
    errno = ENOENT;
    if (!name || !mode)
        return nullptr;
    std::string_view bare(name);
    if (bare.empty() || bare == "." || bare == ".." ||
        bare.find_first_of("/\\") != std::string_view::npos)
        return nullptr;
    // Only reading: the show writes no file, and a served file has no room to grow.
    if (std::string_view(mode).find_first_of("wa+") != std::string_view::npos) {
        errno = EACCES;
        return nullptr;
    }
    const auto& files = state_->config.files;
    if (auto served = files.find(bare); served != files.end()) {
        const std::vector<uint8_t>& bytes = served->second;
        static uint8_t none = 0; // an empty file still needs a buffer to stand on
        FILE* file =
            fmemopen(bytes.empty() ? &none : const_cast<uint8_t*>(bytes.data()), bytes.size(), "r");
        return file;
    }
    // A DOS machine opens files only: a folder, a device or a pipe named like
    // a data file is not there. Checked before the open (a pipe would block
    // it) and again on what was opened.
    std::filesystem::path path = state_->config.data_dir / std::string(bare);
    std::error_code error;
    if (!std::filesystem::exists(path, error))
        return nullptr;
    if (!std::filesystem::is_regular_file(path, error)) {
        errno = EISDIR;
        return nullptr;
    }
    FILE* file = std::fopen(path.c_str(), mode);
    if (!file)
        return nullptr;
    struct stat info;
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
        std::fclose(file);
        errno = EISDIR;
        return nullptr;
    }
    return file;
}

void Machine::serve_file(std::string name, std::vector<uint8_t> bytes) {
    state_->config.files.insert_or_assign(std::move(name), std::move(bytes));
}

void Machine::end_program(int status) {
    throw ProgramEnd{status};
}

void Machine::set_boundary_handler(std::function<void(Boundary)> handler) {
    state_->boundary = std::move(handler);
}

void Machine::push_key(Key key) {
    state_->keys.push(key);
}

uint64_t Machine::boundaries() const {
    return state_->boundaries.load();
}

DisplayMode Machine::display_mode() const {
    std::lock_guard lock(state_->mode_mutex);
    return state_->mode;
}

const CardProfile& Machine::card() const {
    return state_->config.card;
}

std::string Machine::console_text() const {
    std::lock_guard lock(state_->console_mutex);
    return state_->console;
}

void Machine::scan_out(Image& out) const {
    const DisplayView view = state_->display_view();
    if (view.mode.kind == DisplayKind::Text)
        scan_out_text(view.cells, out);
    else
        scan_out_graphics(view.source, out);
}

void Machine::snapshot(DisplaySnapshot& out) const {
    const DisplayView view = state_->display_view();
    out.mode = view.mode;
    if (view.mode.kind == DisplayKind::Text) {
        out.memory.assign(view.cells, view.cells + kTextScreenBytes);
        return;
    }
    const ScanSource& s = view.source;
    out.width = s.width, out.height = s.height, out.pitch = s.pitch, out.bpp = s.bpp;
    out.red_size = s.red_size, out.red_pos = s.red_pos;
    out.green_size = s.green_size, out.green_pos = s.green_pos;
    out.blue_size = s.blue_size, out.blue_pos = s.blue_pos;
    out.memory.assign(s.memory, s.memory + view.bytes);
    out.dac.assign(s.dac, s.dac + 768);
}

void scan_out(const DisplaySnapshot& d, Image& out) {
    if (d.mode.kind == DisplayKind::Text) {
        if (d.memory.size() < kTextScreenBytes) {
            out = Image{};
            return;
        }
        scan_out_text(d.memory.data(), out);
        return;
    }
    ScanSource source;
    source.width = d.width, source.height = d.height, source.pitch = d.pitch, source.bpp = d.bpp;
    source.red_size = d.red_size, source.red_pos = d.red_pos;
    source.green_size = d.green_size, source.green_pos = d.green_pos;
    source.blue_size = d.blue_size, source.blue_pos = d.blue_pos;
    // A snapshot too short for its mode (never one the machine made) shows black.
    if (d.memory.size() >= shown_bytes(source))
        source.memory = d.memory.data();
    if (d.dac.size() >= 768)
        source.dac = d.dac.data();
    scan_out_graphics(source, out);
}

} // namespace machine
