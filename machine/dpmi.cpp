// dpmi.cpp: the DPMI host's functions and its DOS memory arena.
#include "machine/dpmi.h"

#include <algorithm>

namespace machine::detail {

void Dpmi::interrupt(Registers& r) {
    r.cflag = 0;
    auto fail = [&](uint32_t code) {
        set_low16(r.eax, code);
        r.cflag = 1;
    };
    switch (r.eax & 0xFFFF) {
    case 0x0100: { // allocate DOS memory: BX paragraphs -> AX segment, DX selector
        auto block = dos_.allocate(r.ebx & 0xFFFF);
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
        if (!dos_.release(uint16_t(r.edx)))
            fail(0x8022); // invalid selector
        return;
    case 0x0300: // simulate real-mode interrupt: BL, ES:EDI = call structure
        if (r.block == nullptr)
            return fail(0x8021);
        real_mode_interrupt(r.ebx & 0xFF, static_cast<uint8_t*>(r.block));
        return;
    case 0x0800: { // physical address mapping: BX:CX address, SI:DI size -> BX:CX
        const uint32_t physical = (r.ebx & 0xFFFF) << 16 | (r.ecx & 0xFFFF);
        const uint32_t size = (r.esi & 0xFFFF) << 16 | (r.edi & 0xFFFF);
        const auto linear = memory_.map_physical(physical, size);
        if (!linear)
            return fail(0x8021); // nothing of ours lives there
        set_low16(r.ebx, *linear >> 16);
        set_low16(r.ecx, *linear);
        return;
    }
    case 0x0801: // free physical address mapping: BX:CX linear address
        if (!memory_.unmap((r.ebx & 0xFFFF) << 16 | (r.ecx & 0xFFFF)))
            fail(0x8025); // invalid linear address
        return;
    default:
        return fail(0x8001); // unsupported function
    }
}

// The DPMI real-mode call structure: EDI@0 ESI@4 EBP@8 EBX@16 EDX@20 ECX@24
// EAX@28 flags@32 ES@34 DS@36 FS@38 GS@40 IP@42 CS@44 SP@46 SS@48.
void Dpmi::real_mode_interrupt(uint8_t number, uint8_t* s) {
    Registers rm;
    rm.edi = get32(s + 0), rm.esi = get32(s + 4), rm.ebx = get32(s + 16);
    rm.edx = get32(s + 20), rm.ecx = get32(s + 24), rm.eax = get32(s + 28);
    rm.es = get16(s + 34), rm.ds = get16(s + 36);
    if (number == 0x10)
        video_.interrupt(rm);
    // other interrupts reach an IRET: the registers come back as they went in
    put32(s + 0, rm.edi), put32(s + 4, rm.esi), put32(s + 16, rm.ebx);
    put32(s + 20, rm.edx), put32(s + 24, rm.ecx), put32(s + 28, rm.eax);
    put16(s + 34, rm.es), put16(s + 36, rm.ds);
    put16(s + 32, (get16(s + 32) & ~1u) | (rm.cflag & 1));
}

DosArena::Allocation DosArena::allocate(uint32_t paragraphs) {
    uint32_t at = kFirst, largest = 0;
    for (std::size_t index = 0; index <= blocks_.size(); index++) {
        uint32_t end = index < blocks_.size() ? blocks_[index].segment : kEnd;
        uint32_t gap = end - at;
        largest = std::max(largest, gap);
        if (paragraphs != 0 && gap >= paragraphs) {
            uint16_t selector = new_selector();
            blocks_.insert(blocks_.begin() + std::ptrdiff_t(index),
                           Block{at, paragraphs, selector});
            return {true, uint16_t(at), selector, 0};
        }
        if (index < blocks_.size())
            at = blocks_[index].segment + blocks_[index].paragraphs;
    }
    return {false, 0, 0, uint16_t(largest)};
}

bool DosArena::release(uint16_t selector) {
    auto it = std::find_if(blocks_.begin(), blocks_.end(),
                           [&](const Block& b) { return b.selector == selector; });
    if (it == blocks_.end())
        return false;
    blocks_.erase(it);
    return true;
}

uint16_t DosArena::new_selector() {
    for (;;) {
        uint16_t s = next_selector_;
        next_selector_ = uint16_t(next_selector_ + 8 < 0xFFF0 ? next_selector_ + 8 : 0x00A7);
        if (std::none_of(blocks_.begin(), blocks_.end(),
                         [&](const Block& b) { return b.selector == s; }))
            return s;
    }
}
} // namespace machine::detail
