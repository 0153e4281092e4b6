// font.h: the code page 437 font of the text scan-out, 8 x 16 pixels a
// character, one byte a row with the leftmost pixel in bit 7. Generated at
// build time from GNU Unifont.
#pragma once

#include <cstdint>

namespace machine {

extern const uint8_t kCp437Font[256 * 16];

} // namespace machine
