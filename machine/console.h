// console.h: the show's console: what it writes through the C library, kept
// whole for the host, mirrored to a stream, and put on the text screen by the
// BIOS teletype (which also answers INT 10h 0Eh). Internal to machine/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>

#include "machine/address_space.h"

namespace machine::detail {

class Console {
  public:
    Console(AddressSpace& memory, std::ostream* mirror) : memory_(memory), mirror_(mirror) {}

    // Show thread: kept, mirrored, and through the teletype when `on_screen`.
    void write(const char* text, std::size_t length, bool on_screen);
    void flush();
    std::string text() const; // everything written so far (any thread)
    // The text as it was when text() gave `text`; the mirror keeps what it had.
    void restore(std::string text);

    // The text screen's cursor in the BIOS data area (clamped to 80 x 25).
    void set_cursor(uint8_t row, uint8_t column);
    // One character at the cursor: CR, LF, BS, BEL and TAB as the BIOS
    // takes them; the screen scrolls at its bottom.
    void teletype(char c);

  private:
    AddressSpace& memory_;
    std::ostream* mirror_;
    mutable std::mutex mutex_;
    std::string text_;
};

} // namespace machine::detail
