// dpmi.h: the DPMI host (INT 31h): DOS memory below the 640 KB line, the
// real-mode interrupt call (which reaches the video BIOS), and the physical
// mappings of the card's memory. Internal to machine/.
#pragma once

#include <cstdint>
#include <vector>

#include "machine/address_space.h"
#include "machine/machine.h"
#include "machine/video_bios.h"

namespace machine::detail {

// DOS memory below the 640 KB line, handed out in paragraphs, first fit,
// each block with a selector of its own.
class DosArena {
  public:
    // Paragraphs from the start of DOS's free memory to the 640 KB line.
    static constexpr uint32_t kFirst = 0x1000, kEnd = 0xA000;
    struct Allocation {
        bool ok;
        uint16_t segment, selector;
        uint16_t largest; // when !ok: the largest free block, in paragraphs
    };
    Allocation allocate(uint32_t paragraphs);
    bool release(uint16_t selector);

  private:
    struct Block {
        uint32_t segment, paragraphs;
        uint16_t selector;
    };
    uint16_t new_selector();
    std::vector<Block> blocks_; // by segment
    uint16_t next_selector_ = 0x00A7;
};

class Dpmi {
  public:
    Dpmi(AddressSpace& memory, VideoBios& video) : memory_(memory), video_(video) {}
    // Functions 0100h, 0101h, 0300h, 0800h and 0801h; any other fails with
    // 8001h (unsupported), the carry set.
    void interrupt(Registers& r);
    // Its DOS memory's blocks and selectors (the mappings are the address space's).
    const DosArena& save() const { return dos_; }
    void restore(const DosArena& dos) { dos_ = dos; }

  private:
    void real_mode_interrupt(uint8_t number, uint8_t* call);
    AddressSpace& memory_;
    VideoBios& video_;
    DosArena dos_;
};

} // namespace machine::detail
