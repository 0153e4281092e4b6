// dac.cpp: the VGA DAC's ports.
#include "machine/dac.h"

#include <cstring>

namespace machine::detail {

namespace {

// The 16 CGA colours as 6-bit DAC values.
constexpr uint8_t kCgaDac[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                    {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                    {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                    {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};

} // namespace

Dac::Dac() {
    for (int i = 0; i < 16; i++)
        std::memcpy(entries_.data() + i * 3, kCgaDac[i], 3);
}

void Dac::write(uint16_t port, uint8_t value) {
    switch (port) {
    case 0x3C8: // write index
        write_index_ = value, write_step_ = 0, reading_ = false;
        break;
    case 0x3C7: // read index
        read_index_ = value, read_step_ = 0, reading_ = true;
        break;
    case 0x3C9: // red, green, blue, then the next entry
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
        return std::nullopt;
    }
}

} // namespace machine::detail
