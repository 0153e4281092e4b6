// heap.cpp: the show's heap.
#include "machine/heap.h"

#include <algorithm>
#include <cstdlib>

namespace machine::detail {

namespace {

// Whether `saved` holds the block of this serial number at this address.
bool holds(const Heap::Saved& saved, void* address, uint64_t serial) {
    // The binary search relies on save() having sorted the blocks by serial.
    auto it =
        std::lower_bound(saved.blocks.begin(), saved.blocks.end(), serial,
                         [](const Heap::Saved::Block& b, uint64_t s) { return b.serial < s; });
    return it != saved.blocks.end() && it->serial == serial && it->address == address;
}

} // namespace

Heap::~Heap() {
    for (auto& [block, info] : blocks_)
        std::free(block);
}

void* Heap::allocate(std::size_t size) {
    std::lock_guard lock(mutex_);
    // Subtracting keeps a huge size from overflowing the sum; used_ stays within budget_. With a
    // budget of 100 and 60 used, 40 fits and 41 does not.
    if (size > budget_ - used_)
        return nullptr;
    // Zeroed, so the show's runs never depend on what the host left in memory.
    void* block = std::calloc(size ? size : 1, 1);
    if (!block)
        return nullptr;
    // A request for 0 bytes gets one real byte, so it has an address to release, but is charged 0.
    blocks_[block] = Block{size, next_serial_++};
    used_ += size;
    return block;
}

void Heap::release(void* block) {
    std::lock_guard lock(mutex_);
    auto it = blocks_.find(block);
    if (it == blocks_.end())
        return;
    used_ -= it->second.size;
    std::free(block);
    blocks_.erase(it);
}

std::size_t Heap::save(Saved& saved, const Saved* previous) const {
    std::lock_guard lock(mutex_);
    saved.blocks.clear();
    saved.blocks.reserve(blocks_.size());
    for (const auto& [address, block] : blocks_)
        saved.blocks.push_back(Saved::Block{address, block.serial, block.size, {}});
    // The map has no useful order; the merge below and the search in holds() both need ascending
    // serials.
    std::sort(saved.blocks.begin(), saved.blocks.end(),
              [](const Saved::Block& a, const Saved::Block& b) { return a.serial < b.serial; });
    saved.bytes = used_;
    std::size_t copied = 0;
    auto before = previous ? previous->blocks.begin() : std::vector<Saved::Block>::const_iterator{};
    const auto end = previous ? previous->blocks.end() : before;
    for (Saved::Block& b : saved.blocks) {
        // Both lists ascend, so one pass pairs them. With 1, 2, 4 before and 2, 4, 5 now, 1 is
        // skipped, 2 and 4 are compared with their earlier pages, and 5 has none to share.
        while (before != end && before->serial < b.serial)
            ++before;
        const bool same = before != end && before->serial == b.serial;
        copied += b.bytes.keep(static_cast<const uint8_t*>(b.address), b.size,
                               same ? &before->bytes : nullptr);
    }
    return copied;
}

bool Heap::can_restore(const Saved& saved) const {
    std::lock_guard lock(mutex_);
    return std::all_of(saved.blocks.begin(), saved.blocks.end(), [&](const Saved::Block& b) {
        auto it = blocks_.find(b.address);
        // An address reused by a later block has another serial, so it does not pass for the saved
        // one.
        return it != blocks_.end() && it->second.serial == b.serial;
    });
}

void Heap::restore(const Saved& saved) {
    std::lock_guard lock(mutex_);
    for (auto it = blocks_.begin(); it != blocks_.end();) {
        if (holds(saved, it->first, it->second.serial)) {
            ++it;
            continue;
        }
        std::free(it->first); // allocated since the save
        it = blocks_.erase(it);
    }
    // These writes go straight to the saved addresses, which is why can_restore must have
    // succeeded first.
    for (const Saved::Block& b : saved.blocks)
        b.bytes.put(static_cast<uint8_t*>(b.address));
    // next_serial_ is not wound back, so blocks allocated from here on cannot be mistaken for
    // those in any earlier save.
    used_ = saved.bytes;
}

} // namespace machine::detail
