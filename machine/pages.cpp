// pages.cpp: memory kept in shared pages.
#include "machine/pages.h"

#include <algorithm>
#include <cstring>

namespace machine::detail {

// Cuts a block of memory into pages held by shared pointers, so that saved images agreeing on a
// page hold one copy of it. For each page, keep takes the previous image's page, the zero page or
// a fresh copy, and put writes them back in order.
const std::shared_ptr<const PagedBytes::Page>& PagedBytes::zero_page() {
    static const std::shared_ptr<const Page> zero = std::make_shared<const Page>();
    return zero;
}

std::size_t PagedBytes::keep(const uint8_t* bytes, std::size_t size, const PagedBytes* previous) {
    // pages_ is cleared below, so an object cannot be its own previous; with another size, the
    // index into the previous pages could run past their end.
    if (previous && (previous == this || previous->size_ != size))
        previous = nullptr;
    const std::shared_ptr<const Page>& zero = zero_page();
    const std::size_t count = (size + kPageBytes - 1) / kPageBytes;
    pages_.clear();
    pages_.reserve(count);
    size_ = size;
    std::size_t copied = 0;
    for (std::size_t i = 0; i < count; i++) {
        const uint8_t* from = bytes + i * kPageBytes;
        // For 10000 bytes there are three pages, and the last covers only 10000 - 8192 = 1808.
        const std::size_t length = std::min(kPageBytes, size - i * kPageBytes);
        const std::shared_ptr<const Page>* before = previous ? &previous->pages_[i] : nullptr;
        if (before && std::memcmp(from, (*before)->data(), length) == 0) {
            pages_.push_back(*before);
            continue;
        }
        // If the previous page was the zero page, the comparison above has already failed against
        // it.
        if ((!before || *before != zero) && std::memcmp(from, zero->data(), length) == 0) {
            pages_.push_back(zero);
            continue;
        }
        auto page = std::make_shared<Page>(); // zeroed: a short last page ends in zeros
        std::memcpy(page->data(), from, length);
        pages_.push_back(std::move(page));
        copied += kPageBytes;
    }
    return copied;
}

void PagedBytes::put(uint8_t* bytes) const {
    for (std::size_t i = 0; i < pages_.size(); i++) {
        uint8_t* to = bytes + i * kPageBytes;
        const std::size_t length = std::min(kPageBytes, size_ - i * kPageBytes);
        // Most pages are as they were: reading them costs less than writing them.
        if (std::memcmp(to, pages_[i]->data(), length) != 0)
            std::memcpy(to, pages_[i]->data(), length);
    }
}

} // namespace machine::detail
