// 16.16 fixed point.
#include "act2/fixed.h"

#include <climits>
#include <cmath>
#include <gtest/gtest.h>

namespace {

TEST(Fixed, DivideTruncatesTowardZero) {
    EXPECT_EQ(fixed_div(64, 65), 64527);  // 64 x 65,536 / 65 = 64,527.75...
    EXPECT_EQ(fixed_div(64, 32), 131072); // 2.0
    // -65,536 / 3 is -21,845.33. Truncation gives -21,845, where rounding down would give -21,846.
    EXPECT_EQ(fixed_div(-1, 3), -21845);
    EXPECT_EQ(fixed_div(1, -3), -21845);
    // The divisor needs its 64 bits: cut to 32, it would be zero.
    EXPECT_EQ(fixed_div(64, int64_t(1) << 32), 0);           // a span of 2^32 pixels
    EXPECT_EQ(fixed_div(3 * FRACUNIT, 2 * FRACUNIT), 98304); // 1.5 from two 16.16 values
}

TEST(Fixed, SumsAndDifferencesWrap) {
    EXPECT_EQ(fixed_sub(INT_MIN, 1), INT_MAX);
    EXPECT_EQ(fixed_add(INT_MAX, 1), INT_MIN);
    EXPECT_EQ(fixed_sub(5, 7), -2);
    // Unlike the division, this rounds down: -1 is a tiny negative fraction and gives -1, not 0.
    EXPECT_EQ(fixed_to_int(-1), -1);
    EXPECT_EQ(fixed_to_int(3 * FRACUNIT + 65535), 3);
}

TEST(Fixed, FromDoubleTruncatesAndRefusesNonNumbers) {
    EXPECT_EQ(fixed_from_double(1.5), 98304);
    EXPECT_EQ(fixed_from_double(-1.00001), -65536);
    EXPECT_EQ(fixed_from_double(std::nan("")), INT_MIN);
    // 40,000 x 65,536 is 2,621,440,000, above INT_MAX. Values that do not fit give INT_MIN, as a
    // non-number does.
    EXPECT_EQ(fixed_from_double(40000.0), INT_MIN); // outside 16.16
    EXPECT_EQ(fixed_from_double(-40000.0), INT_MIN);
    EXPECT_EQ(fixed_from_double(-32767.5), -2147450880);
}

} // namespace
