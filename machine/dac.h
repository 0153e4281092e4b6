// dac.h: the VGA's ports the show uses: the DAC's 256 colours behind 3C6h
// to 3C9h, and input status 1 (3DAh). Internal to machine/.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace machine::detail {

// The VGA DAC: 256 entries of 6-bit red, green and blue behind ports 3C7h
// (read index), 3C8h (write index) and 3C9h (data, three bytes an entry).
// A copy is its whole state, ports and all (a saved image keeps one).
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

// Input status 1 (3DAh): its retrace and display-enable bits toggle with
// every read, so that a wait for the retrace ends at once. Copyable, as the DAC.
class InputStatus {
  public:
    uint8_t read() { return value_ ^= 0x09; }

  private:
    uint8_t value_ = 0;
};

} // namespace machine::detail
