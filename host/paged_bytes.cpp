// paged_bytes.cpp: memory kept page by page.
#include "host/paged_bytes.h"

#include <algorithm>

namespace host {

namespace {

// A plain loop rather than memcmp, because the address sanitizer's own version of memcmp would
// still check both ranges.
__attribute__((no_sanitize_address)) bool same(const unsigned char* a, const unsigned char* b,
                                               std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

} // namespace

__attribute__((no_sanitize_address)) void
copy_plain_bytes(unsigned char* to, const unsigned char* from, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        to[i] = from[i];
}

void PagedBytes::keep(const unsigned char* from, std::size_t n, const PagedBytes* previous) {
    // With equal lengths, each index below finds a page of the same length in the previous copy; a
    // copy of another length is ignored and shares nothing.
    if (previous && previous->size_ != n)
        previous = nullptr;
    // The previous copy must be another object, since its pages are read after this clear.
    pages_.clear();
    size_ = n;
    own_ = 0;
    for (std::size_t at = 0, index = 0; at < n; at += kPageBytes, ++index) {
        // The last page may be short: 10000 bytes give pages of 4096, 4096 and 1808.
        const std::size_t length = std::min(kPageBytes, n - at);
        if (previous && same(previous->pages_[index]->data(), from + at, length)) {
            // Sharing needs no copy: pages are const once stored, and the count keeps them alive
            // after the previous copy is gone.
            pages_.push_back(previous->pages_[index]);
            continue;
        }
        auto page = std::make_shared<Page>(length);
        copy_plain_bytes(page->data(), from + at, length);
        pages_.push_back(std::move(page));
        own_ += length;
    }
}

void PagedBytes::put_back(unsigned char* to) const {
    std::size_t at = 0;
    for (const auto& page : pages_) {
        copy_plain_bytes(to + at, page->data(), page->size());
        at += page->size();
    }
}

} // namespace host
