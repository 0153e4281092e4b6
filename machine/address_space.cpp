// address_space.cpp: conventional memory, the card's memory and the
// mappings that reach it.
#include "machine/address_space.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace machine::detail {

AddressSpace::AddressSpace(const CardProfile& card) : lfb_base_(card.lfb_base) {
    vram_bytes_ = video_memory_bytes(card);
    vram_.reset(static_cast<uint8_t*>(std::calloc(vram_bytes_, 1)));
    if (!vram_)
        throw std::bad_alloc();
    // The mapped window must not overlap the physical range, so that a show
    // using the physical address where it should use the linear one fails.
    const uint64_t physical = lfb_base_;
    for (uint64_t candidate : {0x40000000ull, 0x80000000ull, 0xC0000000ull, 0x10000000ull}) {
        bool overlaps = candidate < physical + vram_bytes_ && physical < candidate + vram_bytes_;
        if (!overlaps && candidate + vram_bytes_ <= 0x100000000ull) {
            window_base_ = uint32_t(candidate);
            break;
        }
    }
    if (window_base_ == 0 || physical < kConventionalBytes ||
        physical + vram_bytes_ > 0x100000000ull)
        throw std::invalid_argument("the card's memory does not fit the 32-bit address space");
}

uint8_t* AddressSpace::low_range(uint32_t address, uint32_t size) {
    if (uint64_t(address) + size > kConventionalBytes)
        return nullptr;
    return low_.data() + address;
}

uint32_t AddressSpace::far_pointer(uint32_t address, uint32_t segment) {
    if (address >= kRomArea && address - kRomArea <= 0xFFFF)
        return (kRomArea >> 4) << 16 | (address - kRomArea);
    uint32_t base = (segment & 0xFFFF) * 16;
    if (address >= base && address - base <= 0xFFFF)
        return (segment & 0xFFFF) << 16 | (address - base);
    return (address >> 4) << 16 | (address & 0xF);
}

std::optional<uint32_t> AddressSpace::map_physical(uint32_t physical, uint32_t size) {
    if (physical < kConventionalBytes)
        return physical; // the first megabyte is mapped one to one already
    if (size == 0 || physical < lfb_base_ || uint64_t(physical) + size > lfb_base_ + vram_bytes_)
        return std::nullopt;
    const uint32_t offset = physical - uint32_t(lfb_base_);
    const uint32_t linear = window_base_ + offset;
    mappings_.push_back(Mapping{linear, offset, vram_bytes_ - offset});
    return linear;
}

bool AddressSpace::unmap(uint32_t linear) {
    if (linear < kConventionalBytes)
        return true;
    auto it = std::find_if(mappings_.begin(), mappings_.end(),
                           [&](const Mapping& m) { return m.linear == linear; });
    if (it == mappings_.end())
        return false;
    mappings_.erase(it);
    return true;
}

uint8_t* AddressSpace::linear_pointer(uint32_t address, uint32_t size) {
    // An empty range still needs its address inside a mapping: the end of
    // one is no address of it.
    const uint32_t span = size ? size : 1;
    if (uint8_t* p = low_range(address, span))
        return p;
    for (const Mapping& m : mappings_)
        if (address >= m.linear && uint64_t(address) + span <= uint64_t(m.linear) + m.size) {
            vram_zero_ = false; // the caller may write through it
            return vram_.get() + m.offset + (address - m.linear);
        }
    return nullptr;
}

std::size_t AddressSpace::save(Saved& saved, const Saved* previous) const {
    saved.mappings = mappings_;
    return saved.low.keep(low_.data(), low_.size(), previous ? &previous->low : nullptr) +
           saved.vram.keep(vram_.get(), vram_bytes_, previous ? &previous->vram : nullptr);
}

void AddressSpace::restore(const Saved& saved) {
    // vram_zero_ stays: once a pointer into the card's memory was handed out, it is still held.
    saved.low.put(low_.data());
    saved.vram.put(vram_.get());
    mappings_ = saved.mappings;
}

void AddressSpace::clear_vram() {
    if (!vram_zero_)
        std::memset(vram_.get(), 0, vram_bytes_);
}

} // namespace machine::detail
