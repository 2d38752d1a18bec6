// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include "common/fixed_point.h"

namespace kqbsac {
namespace {

// Positive s shifts right, rounding down; negative s shifts left and saturates. Counts of 64 or
// more, undefined for a plain C++ shift, must still give 0 or -1. At -31, 1 would become 2^31 and
// is clamped, while -1 lands exactly on INT32_MIN.
TEST(FixedPoint, ShiftSat32) {
    struct {
        int64_t v;
        int s;
        int32_t want;
    } cases[] = {
        {5, 1, 2},
        {-5, 1, -3},  // floor
        {1, 70, 0},
        {-1, 70, -1},
        {int64_t{1} << 40, 10, 1 << 30},
        {int64_t{1} << 40, 8, INT32_MAX},
        {-(int64_t{1} << 40), 8, INT32_MIN},
        {3, -2, 12},
        {-3, -2, -12},
        {1, -30, 1 << 30},
        {1, -31, INT32_MAX},
        {-1, -31, INT32_MIN},
        {-1, -32, INT32_MIN},
        {-1, -1000, INT32_MIN},
        {(1 << 30) - 1, -1, 2147483646},
        {1 << 30, -1, INT32_MAX},
        {-(1 << 30), -1, INT32_MIN},
        {-(1 << 30) - 1, -1, INT32_MIN},
        {0, -100, 0},
    };
    for (const auto &c : cases) EXPECT_EQ(shift_sat32(c.v, c.s), c.want) << c.v << " " << c.s;
}

}  // namespace
}  // namespace kqbsac
