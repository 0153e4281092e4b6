// devices.cpp: the DAC, the keyboard buffer, the heap and the DOS arena.
#include "machine/devices.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace machine::detail {

namespace {

// The 16 CGA colours as 6-bit DAC values.
constexpr uint8_t kCgaDac[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                    {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                    {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                    {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};

} // namespace

// The array starts zeroed, so after these 48 bytes entries 16 to 255 stay black.
Dac::Dac() {
    for (int i = 0; i < 16; i++)
        std::memcpy(entries_.data() + i * 3, kCgaDac[i], 3);
}

void Dac::write(uint16_t port, uint8_t value) {
    switch (port) {
    case 0x3C8: // write index
        // Selecting an index also restarts the colour step, so a half-written triple is abandoned
        // and the next data byte is a red one.
        write_index_ = value, write_step_ = 0, reading_ = false;
        break;
    case 0x3C7: // read index
        read_index_ = value, read_step_ = 0, reading_ = true;
        break;
    case 0x3C9: // red, green, blue, then the next entry
        // After index 5 is selected, three data writes fill bytes 15, 16 and 17, then the index
        // moves to 6. Being 8 bits wide, it wraps from 255 to 0, which keeps the offset within the
        // 768 bytes.
        entries_[write_index_ * 3 + write_step_] = value & 0x3F;
        if (++write_step_ == 3)
            write_step_ = 0, write_index_++;
        break;
    default:
        break;
    }
}

std::optional<uint8_t> Dac::read(uint16_t port) {
    switch (port) {
    case 0x3C6: // pixel mask
        return 0xFF;
    case 0x3C7: // state: 3 after a read index, 0 after a write index
        return reading_ ? 3 : 0;
    case 0x3C8:
        return write_index_;
    case 0x3C9: {
        uint8_t value = entries_[read_index_ * 3 + read_step_];
        if (++read_step_ == 3)
            read_step_ = 0, read_index_++;
        return value;
    }
    default:
        // An empty result lets Machine::port_read try its other ports.
        return std::nullopt;
    }
}

void KeyBuffer::push(Key key) {
    {
        std::lock_guard lock(mutex_);
        keys_.push_back(key);
    }
    // Notified after the lock is released, so a woken reader need not block on the mutex at once.
    arrived_.notify_all();
}

bool KeyBuffer::waiting() {
    std::lock_guard lock(mutex_);
    // A half-read extended key counts as waiting although its entry has already left the queue.
    return pending_scan_ >= 0 || !keys_.empty();
}

std::optional<int> KeyBuffer::take() {
    std::lock_guard lock(mutex_);
    // The owed scan code goes out before any queued key, so the two halves of an extended key stay
    // together.
    if (pending_scan_ >= 0) {
        int code = pending_scan_;
        pending_scan_ = -1;
        return code;
    }
    if (keys_.empty())
        return std::nullopt;
    Key key = keys_.front();
    keys_.pop_front();
    if (!key.extended)
        return key.code;
    // An extended key with code 72 returns 0 now and 72 on the next call.
    pending_scan_ = key.code;
    return 0;
}

int KeyBuffer::wait_and_take() {
    {
        std::unique_lock lock(mutex_);
        // The inner scope drops the lock before take() locks the same non-recursive mutex; holding
        // it across the call would deadlock.
        arrived_.wait(lock, [&] { return pending_scan_ >= 0 || !keys_.empty(); });
    }
    return *take(); // only this thread takes keys, so the key is still there
}

Heap::~Heap() {
    for (auto& [block, size] : blocks_)
        std::free(block);
}

void* Heap::allocate(std::size_t size) {
    std::lock_guard lock(mutex_);
    // used_ never exceeds budget_, so the subtraction cannot wrap, whereas used_ + size could for
    // a huge request.
    if (size > budget_ - used_)
        return nullptr;
    // Zeroed, so the show's runs never depend on what the host left in memory.
    void* block = std::calloc(size ? size : 1, 1);
    if (!block)
        return nullptr;
    // A zero-byte request gets a real one-byte block but is charged as 0, the same amount
    // release() gives back.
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

DosArena::Allocation DosArena::allocate(uint32_t paragraphs) {
    uint32_t at = kFirst, largest = 0;
    // One pass more than there are blocks, so the gap between the last block and kEnd is tried
    // too. With a single block of 100h paragraphs at 1000h, the second pass sees 9F00h... A000h -
    // 1100h = 8F00h free.
    for (std::size_t index = 0; index <= blocks_.size(); index++) {
        uint32_t end = index < blocks_.size() ? blocks_[index].segment : kEnd;
        uint32_t gap = end - at;
        largest = std::max(largest, gap);
        // A request for 0 paragraphs always fails and so just reports the largest gap.
        if (paragraphs != 0 && gap >= paragraphs) {
            uint16_t selector = new_selector();
            // Inserting at the gap's index keeps blocks_ sorted by segment, which the gap
            // arithmetic relies on.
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
        // Steps of 8 keep the low three bits at 7; after FFEFh the count restarts at 00A7h, where
        // selectors still held are passed over.
        next_selector_ = uint16_t(next_selector_ + 8 < 0xFFF0 ? next_selector_ + 8 : 0x00A7);
        if (std::none_of(blocks_.begin(), blocks_.end(),
                         [&](const Block& b) { return b.selector == s; }))
            return s;
    }
}

} // namespace machine::detail
