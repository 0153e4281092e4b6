// address_space.h: the machine's flat 32-bit address space: conventional
// memory (the first megabyte, mapped one to one: DOS memory, the VGA window,
// the text screen, the BIOS data area, the video BIOS's own area) and the
// card's video memory, which the show reaches only through the physical
// mappings DPMI makes of its linear frame buffer. Internal to machine/.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "machine/card.h"
#include "machine/pages.h"

namespace machine::detail {

constexpr uint32_t kConventionalBytes = 0x100000; // the first megabyte
constexpr uint32_t kVgaWindow = 0xA0000;          // mode 13h display memory, 64 KB
constexpr uint32_t kRomArea = 0xC0000;            // the video BIOS: its strings and mode list
constexpr uint32_t kBdaVideoMode = 0x449, kBdaCursor = 0x450; // BIOS data area

// Little-endian words as the BIOS's blocks hold them, and a register's low word.
inline void put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v), p[1] = uint8_t(v >> 8);
}
inline void put32(uint8_t* p, uint32_t v) {
    put16(p, v), put16(p + 2, v >> 16);
}
inline uint16_t get16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
inline uint32_t get32(const uint8_t* p) {
    return get16(p) | uint32_t(get16(p + 2)) << 16;
}
inline void set_low16(uint32_t& reg, uint32_t value) {
    reg = (reg & 0xFFFF0000u) | (value & 0xFFFF);
}

class AddressSpace {
    struct Mapping {
        uint32_t linear, offset, size;
    };

  public:
    // What the show reaches, kept: both memories and the mappings.
    struct Saved {
        PagedBytes low, vram;
        std::vector<Mapping> mappings;
    };
    // Places the card's memory at a linear window that does not overlap its
    // physical range. Throws std::invalid_argument when the card's memory
    // cannot be placed in 32 bits, std::bad_alloc when it cannot be had.
    explicit AddressSpace(const CardProfile& card);

    uint8_t* low() { return low_.data(); } // the first megabyte
    const uint8_t* low() const { return low_.data(); }
    // [address, address + size) of the first megabyte; nullptr past it.
    uint8_t* low_range(uint32_t address, uint32_t size);

    static uint32_t real_address(uint32_t segment, uint32_t offset) {
        return (segment & 0xFFFF) * 16 + (offset & 0xFFFF);
    }
    // A real-mode far pointer to `address`: in the video BIOS segment C000h
    // for its own area, else relative to `segment` (the caller's block) when
    // it can be, else normalised.
    static uint32_t far_pointer(uint32_t address, uint32_t segment);

    // DPMI 0800h: the linear address of `size` bytes at `physical` (the
    // first megabyte: itself); nothing when no memory of ours lives there.
    // The mapping reaches to the end of the card's memory, so that a show
    // writing past the size it locked stays in video memory.
    std::optional<uint32_t> map_physical(uint32_t physical, uint32_t size);
    // DPMI 0801h: false when `linear` is no mapping's.
    bool unmap(uint32_t linear);

    // What the show reaches at `address`: the first megabyte or a mapping;
    // nullptr outside every mapping.
    uint8_t* linear_pointer(uint32_t address, uint32_t size);

    uint8_t* vram() const { return vram_.get(); }
    uint32_t vram_bytes() const { return vram_bytes_; }
    // Zeroes the video memory (nothing to do while no pointer into it was
    // ever handed out: it is still as calloc left it).
    void clear_vram();

    // Keeps the memories and the mappings, sharing the pages equal to
    // `previous`'s (may be null); returns the bytes of pages copied.
    std::size_t save(Saved& saved, const Saved* previous) const;
    // Puts them back, into the same buffers.
    void restore(const Saved& saved);

  private:
    struct FreeDeleter {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    uint64_t lfb_base_;
    std::vector<uint8_t> low_ = std::vector<uint8_t>(kConventionalBytes);
    std::unique_ptr<uint8_t, FreeDeleter> vram_;
    uint32_t vram_bytes_ = 0;
    uint32_t window_base_ = 0; // linear address of card memory offset 0
    bool vram_zero_ = true;    // once false, it stays false
    std::vector<Mapping> mappings_;
};

} // namespace machine::detail
