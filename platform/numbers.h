// numbers.h: the processor's conversion of a floating-point value to a
// 32-bit integer, as the show relies on it.
#pragma once

#include <cmath>
#include <cstdint>

// Truncates toward zero; a value that is not a number or lies outside the
// signed 32-bit range gives -2,147,483,648, as the x86 conversion does.
inline int32_t trunc_to_int(double value) {
    if (!(value > -2147483649.0 && value < 2147483648.0))
        return INT32_MIN;
    return static_cast<int32_t>(value);
}
