// SPDX-License-Identifier: BSD-2-Clause
// The inverse quantisation of one value of magnitude 64 or more, for the
// scalar code and for the vector code's lanes that hold such a value: the
// magnitude normalised to m 2^30 with 1 <= m < 2, m^(4/3) from a quartic
// on one of two half-ranges, and the power of two of the normalisation and
// of the scalefactor as one shift, saturating beyond the 32-bit range.
#pragma once

#include <cstdint>

#include "common/fixed_point.h"
#include "tables/dequant_tables.h"

namespace kqbsac {

inline constexpr int32_t kSqrt2Q30 = 1518500250;

// |x|^(4/3) 2^(f/4) for a >= 64, as a value to be shifted right by
// `*shift` - pow43_exp_shift[i] + 7 instead of `*shift`.
inline int32_t pow43_large(uint32_t a, int32_t f, int32_t *shift) {
    const int i = clz32(a) - 1;
    const int32_t n = static_cast<int32_t>(a << i);
    const bool high = n >= kSqrt2Q30;
    const int32_t *c = high ? pow43_poly_high : pow43_poly_low;
    const int32_t t = high ? n - 2147483647 : n - 1073741824;
    int32_t acc = c[0];
    acc = mul_shift(acc, t, 31) + c[1];
    acc = mul_shift(acc, t, 31) + c[2];
    acc = mul_shift(acc, t, 31) + c[3];
    acc = mul_shift(acc, t, 31) + c[4];
    int32_t y = mul_shift(acc, pow43_exp_mant[i], 30);
    y = f == 0 ? y >> 1 : mul_shift(y, IntensityScaleTable[f], 31);
    *shift = *shift - pow43_exp_shift[i] + 7;
    return y;
}

// The coefficient of x, |x| >= 64, in a band whose scalefactor gives the
// quarter step f and the shift band_shift.
inline int32_t dequantize_large(int32_t x, int32_t f, int32_t band_shift) {
    const uint32_t usign = static_cast<uint32_t>(x >> 31);
    uint32_t a = (static_cast<uint32_t>(x) ^ usign) - usign;
    if (a > 0x7FFFFFFFu) a = 0x7FFFFFFFu;  // |INT32_MIN|: keep the normalisation in range
    int32_t shift = band_shift;
    int32_t y = pow43_large(a, f, &shift);
    if (x < 0) y = -y;
    return shift_sat32(y, shift);
}

}  // namespace kqbsac
