// paged_bytes.h: a copy of a span of memory kept in pages, each page equal
// to the same page of the copy kept before it shared with that copy, so that
// copies kept every few seconds of a run cost what changed between them.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace host {

// Byte by byte, as plain bytes: where a span holds the address sanitizer's
// red zones (the show's records, a stack), reading or writing them must
// not count as touching them.
void copy_plain_bytes(unsigned char* to, const unsigned char* from, std::size_t n);

class PagedBytes {
  public:
    static constexpr std::size_t kPageBytes = 4096;

    // Keeps [from, from + n). Pages equal to the same pages of `previous`
    // (a copy of a span as long, or null) are shared with it.
    void keep(const unsigned char* from, std::size_t n, const PagedBytes* previous);
    // Writes the bytes kept back to [to, to + size()).
    void put_back(unsigned char* to) const;
    std::size_t size() const { return size_; }
    // The bytes of the pages this copy does not share with the one before.
    std::size_t own_bytes() const { return own_; }

  private:
    using Page = std::vector<unsigned char>;
    std::vector<std::shared_ptr<const Page>> pages_;
    std::size_t size_ = 0, own_ = 0;
};

} // namespace host
