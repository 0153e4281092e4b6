// fixed.h: 16.16 fixed point, a signed 32-bit value times 65,536, as the
// tunnel's interpolation and the sprite blit's steps use it. The truncating
// divide and the conversions live here and nowhere else; sums and differences
// wrap through unsigned arithmetic, never through signed overflow.
#pragma once

#include <cstdint>

#include "platform/numbers.h"

typedef int32_t fixed_t;

#define FRACBITS 16
#define FRACUNIT 65536

// a + b, wrapping modulo 2^32.
inline fixed_t fixed_add(fixed_t a, fixed_t b) {
    return static_cast<fixed_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// a - b, wrapping modulo 2^32.
inline fixed_t fixed_sub(fixed_t a, fixed_t b) {
    return static_cast<fixed_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// a / b as 16.16: the 64-bit dividend a x 65,536 divided by b, truncated
// toward zero. With two 16.16 values this is their quotient; with two plain
// integers it is their ratio in 16.16. b must not be 0; the quotient must fit
// in 32 bits (|a| below 2^47).
inline fixed_t fixed_div(int64_t a, int64_t b) {
    return static_cast<fixed_t>((a * FRACUNIT) / b);
}

// The integer part of a 16.16 value (arithmetic shift, toward minus infinity).
inline int32_t fixed_to_int(fixed_t a) {
    return a >> FRACBITS;
}

// value x 65,536 truncated toward zero through trunc_to_int: a non-number or
// an out-of-range value gives -2,147,483,648.
inline fixed_t fixed_from_double(double value) {
    return trunc_to_int(value * 65536.0);
}
