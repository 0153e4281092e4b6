// heap.cpp: the show's heap.
#include "machine/heap.h"

#include <cstdlib>

namespace machine::detail {

Heap::~Heap() {
    for (auto& [block, size] : blocks_)
        std::free(block);
}

void* Heap::allocate(std::size_t size) {
    std::lock_guard lock(mutex_);
    if (size > budget_ - used_)
        return nullptr;
    // Zeroed, so the show's runs never depend on what the host left in memory.
    void* block = std::calloc(size ? size : 1, 1);
    if (!block)
        return nullptr;
    blocks_[block] = size;
    used_ += size;
    return block;
}

void Heap::release(void* block) {
    std::lock_guard lock(mutex_);
    auto it = blocks_.find(block);
    if (it == blocks_.end())
        return;
    used_ -= it->second;
    std::free(block);
    blocks_.erase(it);
}

} // namespace machine::detail
