// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <cmath>

#include "tables/dequant_tables.h"
#include "tables/tns_tables.h"

namespace kqbsac {
namespace {

// Pins the dequantiser and TNS tables in two ways: literal entries catch a changed value, and
// formulas recomputed in double precision catch a wrong scale or index. The tests share no state
// and read the tables directly.
TEST(DequantTables, TellingValues) {
    struct {
        int x;
        int32_t v;
    } pow43[] = {{0, 0},         {1, 8388608},    {2, 21137967},
                 {8, 134217727}, {27, 679477247}, {63, 2102861320}};
    for (const auto &c : pow43) EXPECT_EQ(pow43_table[c.x], c.v) << c.x;
    // The scale is 2^23 and one unit of error is allowed: 8^(4/3) is 16, or 134217728, while the
    // table holds 134217727.
    for (int x = 0; x < 64; ++x)
        EXPECT_NEAR(pow43_table[x], std::pow(x, 4.0 / 3.0) * 8388608.0, 1.0) << x;

    // These are 2^(f/4) in Q30, so entry 0 is exactly 1.0.
    const int32_t ist[4] = {1073741824, 1276901416, 1518500249, 1805811301};
    for (int f = 0; f < 4; ++f) EXPECT_EQ(IntensityScaleTable[f], ist[f]);

    const int32_t shift_head[6] = {41, 40, 38, 37, 36, 34};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(pow43_exp_shift[i], shift_head[i]);
    EXPECT_EQ(pow43_exp_shift[29], 2);
    EXPECT_EQ(pow43_exp_shift[30], 1);
    EXPECT_EQ(pow43_exp_shift[31], 0);
    // The exponent drops by 4/3 a step, so the mantissas repeat every three entries while the
    // shift falls by 4. For i = 0, 124/3 is 41 + 1/3: shift 41, mantissa 2^(1/3) in Q30.
    const int32_t mant_cycle[3] = {1352829926, 1073741824, 1704458900};
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(pow43_exp_mant[i], mant_cycle[i % 3]) << i;
        // Together they are 2^((124 - 4 i) / 3).
        const double v = pow43_exp_mant[i] / 1073741824.0 * std::ldexp(1.0, pow43_exp_shift[i]);
        EXPECT_NEAR(v / std::pow(2.0, (124 - 4 * i) / 3.0), 1.0, 1e-9) << i;
    }
}

TEST(DequantTables, PolynomialsMeetTheirEndpoints) {
    // At t = 0 the low quartic gives 1^(4/3) 2^(-7/3), the high one
    // 2^(4/3) 2^(-7/3) = 1/2 (Q31).
    EXPECT_NEAR(pow43_poly_low[4], std::pow(2.0, -7.0 / 3.0) * 2147483648.0, 300.0);
    // Entry 4 is the constant term, the one left at t = 0. The tolerance of 300 units is about
    // 1.4e-7 in Q31.
    EXPECT_NEAR(pow43_poly_high[4], 1073741824.0, 300.0);
}

TEST(TnsTables, CoefficientRows) {
    struct {
        int bits, c;
        int32_t v;
    } rows[] = {{3, 1, -931758235},  {3, 3, -2093641749},
                {3, -4, 2114858546}, {3, -1, 734482665},
                {4, 1, -446486956},  {4, 7, -2135719508},
                {4, -8, 2138322861}, {4, -1, 394599085},
                {3, 0, 0},           {4, 0, 0}};
    // Masking with 15 puts negative c in the upper half of the row: -4 reads entry 12, -1 entry
    // 15.
    for (const auto &r : rows) EXPECT_EQ(tns_coef_q31[r.bits - 3][r.c & 15], r.v) << r.bits << r.c;
    // Every entry is -sin(c / F) in Q31, F depending on the sign of c.
    for (int bits = 3; bits <= 4; ++bits) {
        const int half = 1 << (bits - 1);
        for (int c = -half; c < half; ++c) {
            // With 3 bits half is 4, so c = 1 gives -sin(pi/7) and c = -4 gives sin(4 pi/9).
            const double f = (c >= 0 ? half - 0.5 : half + 0.5) / (M_PI / 2);
            EXPECT_NEAR(tns_coef_q31[bits - 3][c & 15], -std::sin(c / f) * 2147483648.0, 0.5001);
        }
    }
}

TEST(TnsTables, Limits) {
    const int32_t lng[12] = {31, 31, 34, 40, 42, 51, 46, 46, 42, 42, 42, 39};
    const int32_t shrt[12] = {9, 9, 10, 14, 14, 14, 14, 14, 14, 14, 14, 14};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(tns_max_bands_long[i], lng[i]) << i;
        EXPECT_EQ(tns_max_bands_short[i], shrt[i]) << i;
    }
    const int32_t order[4] = {12, 12, 7, 12};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(tns_max_order[i], order[i]);
}

}  // namespace
}  // namespace kqbsac
