// devices.h: the machine's small devices, each with its own state: the VGA
// DAC, the BIOS keyboard buffer, the show's heap and the DOS memory arena.
// Internal to machine/.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "machine/machine.h"

namespace machine::detail {

// The VGA DAC: 256 entries of 6-bit red, green and blue behind ports 3C7h
// (read index), 3C8h (write index) and 3C9h (data, three bytes an entry).
class Dac {
  public:
    Dac(); // the 16 CGA colours first, black after them
    void write(uint16_t port, uint8_t value);
    std::optional<uint8_t> read(uint16_t port); // empty for a port that is not the DAC's
    const uint8_t* entries() const { return entries_.data(); }

  private:
    std::array<uint8_t, 768> entries_{};
    uint8_t write_index_ = 0, write_step_ = 0, read_index_ = 0, read_step_ = 0;
    bool reading_ = false;
};

// The BIOS keyboard buffer, filled from any thread. An extended key reads as
// 0 and then its scan code.
class KeyBuffer {
  public:
    void push(Key key);
    bool waiting();
    std::optional<int> take(); // the next code, if one is there
    int wait_and_take();       // blocks until a key arrives

  private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Key> keys_;
    int pending_scan_ = -1; // the second code of an extended key already read as 0
};

// The show's heap: zero-filled blocks within a byte budget.
class Heap {
  public:
    explicit Heap(std::size_t budget) : budget_(budget) {}
    ~Heap();
    Heap(const Heap&) = delete;
    Heap& operator=(const Heap&) = delete;
    void*
    allocate(std::size_t size); // zero-filled; nullptr once the budget cannot hold size more bytes
    void release(void* block);  // nullptr or a foreign pointer: nothing happens

  private:
    std::mutex mutex_;
    std::size_t budget_, used_ = 0;
    std::unordered_map<void*, std::size_t> blocks_;
};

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

} // namespace machine::detail
