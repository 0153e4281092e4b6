// heap.h: the show's heap: zero-filled blocks within a byte budget (the
// memory a DOS extender would have given it). Internal to machine/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "machine/pages.h"

namespace machine::detail {

class Heap {
  public:
    // Every block's bytes, kept. A block is known by its serial number, never
    // given twice, as well as its address (which calloc may give again).
    struct Saved {
        struct Block {
            void* address;
            uint64_t serial;
            std::size_t size;
            PagedBytes bytes;
        };
        std::vector<Block> blocks; // by serial
        std::size_t bytes = 0;     // the bytes of all of them
    };

    explicit Heap(std::size_t budget) : budget_(budget) {}
    ~Heap();
    Heap(const Heap&) = delete;
    Heap& operator=(const Heap&) = delete;
    void*
    allocate(std::size_t size); // zero-filled; nullptr once the budget cannot hold size more bytes
    void release(void* block);  // nullptr or a foreign pointer: nothing happens

    // Keeps every block, sharing the pages equal to those of the same block
    // in `previous` (may be null); returns the bytes of pages copied.
    std::size_t save(Saved& saved, const Saved* previous) const;
    // True when every block `saved` holds is still allocated.
    bool can_restore(const Saved& saved) const;
    // Releases the blocks allocated since and puts the bytes of the others
    // back in place. Only after can_restore.
    void restore(const Saved& saved);

  private:
    struct Block {
        std::size_t size;
        uint64_t serial;
    };
    mutable std::mutex mutex_;
    std::size_t budget_, used_ = 0;
    uint64_t next_serial_ = 1;
    std::unordered_map<void*, Block> blocks_;
};

} // namespace machine::detail
