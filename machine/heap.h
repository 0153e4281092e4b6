// heap.h: the show's heap: zero-filled blocks within a byte budget (the
// memory a DOS extender would have given it). Internal to machine/.
#pragma once

#include <cstddef>
#include <mutex>
#include <unordered_map>

namespace machine::detail {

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

} // namespace machine::detail
