// pages.h: memory kept in 4 KB pages for a saved image of the machine: a
// page equal to the same page of the image saved before is shared with it,
// and every zero page is one page. Internal to machine/.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "machine/machine.h"

namespace machine::detail {

constexpr std::size_t kPageBytes = kImagePageBytes;

class PagedBytes {
  public:
    // Keeps [bytes, bytes + size), sharing each page equal to the same page
    // of `previous` (when it kept as many bytes; may be null). Returns the
    // bytes of the pages it had to copy.
    std::size_t keep(const uint8_t* bytes, std::size_t size, const PagedBytes* previous);
    // Writes what it keeps back over [bytes, bytes + size()).
    void put(uint8_t* bytes) const;
    std::size_t size() const { return size_; }

  private:
    using Page = std::array<uint8_t, kPageBytes>;
    static const std::shared_ptr<const Page>& zero_page();
    std::vector<std::shared_ptr<const Page>> pages_;
    std::size_t size_ = 0;
};

} // namespace machine::detail
