// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "../support/kernels.h"
#include "common/side_info.h"
#include "frame_fixture.h"
#include "spectral/dequantize.h"

namespace kqbsac {
namespace {

// dequantize_band works in place, so a band of one value in a local copy makes it a plain function
// of x and sf.
int32_t scaled(int32_t x, int32_t sf) {
    int32_t v = x;
    dequantize_band(&v, 1, sf);
    return v;
}

// Results round towards minus infinity, not zero: 63^(4/3) x 32 is about 8021.8, which gives 8021
// for 63 but -8022 for -63.
TEST(Dequantize, WorkedValues) {
    struct {
        int32_t x, sf, want;
    } cases[] = {
        {1, 100, 32}, {2, 100, 80},   {63, 100, 8021}, {-63, 100, -8022},  // floor
        {1, 101, 38}, {1, 120, 1024}, {1, 99, 26},     {-1, 60, -1},
        {1, 60, 0},  // sign before the shift: floor
        {0, 0, 0},    {0, 100, 0},    {0, 255, 0},
    };
    for (const auto &c : cases) EXPECT_EQ(scaled(c.x, c.sf), c.want) << c.x << " sf " << c.sf;
}

TEST(Dequantize, SmallMagnitudesFollowThePower) {
    for (int32_t sf = 44; sf <= 200; ++sf) {
        for (int32_t x = -63; x <= 63; ++x) {
            // The upper scalefactors push many values out of the int32_t range (63 at sf 200 is
            // about 2.7e11), so the reference must saturate as the result does. The tolerance
            // allows 1 for the floor plus a relative error for large values.
            const double want = std::clamp(exact_coefficient(x, sf), -2147483648.0, 2147483647.0);
            EXPECT_NEAR(scaled(x, sf), want, 1.0 + 1e-6 * std::fabs(want)) << x << " sf " << sf;
        }
    }
}

// Every magnitude 64..32767 and every quarter step, at the scalefactor that
// puts the exact value just below 2^31, so that the final shift keeps the
// precision of the power itself.
TEST(Dequantize, LargeMagnitudesWithinOneMillionth) {
    double worst = 0;
    for (int32_t x = 64; x < 32768; ++x) {
        int32_t sf = 300;
        while (exact_coefficient(x, sf) >= 2147483647.0) --sf;
        // Four neighbouring scalefactors cover all four fractional powers of two. The values stay
        // at about 2^30 or more, so the floor adds only about 1e-9 to the relative error. For x =
        // 64 the search stops at sf 171, where the value is 2^30.75.
        for (int32_t step = 0; step < 4; ++step) {
            const double want = exact_coefficient(x, sf - step);
            const double rel = std::fabs(scaled(x, sf - step) - want) / want;
            if (rel > worst) worst = rel;
            ASSERT_LT(rel, 1e-6) << x << " sf " << sf - step;
        }
        // The floor moves a negative result away from zero, so its magnitude may be one larger;
        // hence the extra 1.
        ASSERT_NEAR(-scaled(-x, sf), exact_coefficient(x, sf), 1e-6 * exact_coefficient(x, sf) + 1);
    }
    EXPECT_GT(worst, 0.0);  // the polynomial is an approximation, not a table
}

TEST(Dequantize, LargeMagnitudesAtUnitScale) {
    // Just below sqrt 2 after normalisation: the far end of the lower
    // half-range. 181 at sf 100 is 32763.x.
    for (int32_t x : {64, 90, 181, 182, 362, 724, 1000, 1448, 8191, 32767}) {
        // At sf 100 the power-of-two factor is 1, so these results are small and the floor
        // dominates the error: 64 gives 256 x 32 = 8192.
        const double want = exact_coefficient(x, 100);
        EXPECT_NEAR(scaled(x, 100), want, 1.0 + 1e-6 * want) << x;
        EXPECT_NEAR(scaled(-x, 100), -want, 1.0 + 1e-6 * want) << x;
    }
    EXPECT_EQ(scaled(181, 100), 32763);
}

TEST(Dequantize, SaturatesInsteadOfWrapping) {
    struct {
        int32_t x, sf, want;
    } cases[] = {
        {1, 204, INT32_MAX},  // 32 x 2^(104/4) = 2^31: one past the range
        {-1, 204, INT32_MIN},
        {32767, 255, INT32_MAX},
        {-32767, 255, INT32_MIN},
        {1, 100000, INT32_MAX},
        {INT32_MIN, 100, INT32_MIN},
        {INT32_MAX, 100, INT32_MAX},
        {1, -100000, 0},
        {-1, -100000, -1},
        {1, INT32_MIN, 0},
        {-1, INT32_MAX, INT32_MIN},
    };
    for (const auto &c : cases) EXPECT_EQ(scaled(c.x, c.sf), c.want) << c.x << " sf " << c.sf;
    EXPECT_NEAR(scaled(1, 203), std::pow(2.0, 30.75), 256.0);  // still in range
    // Right at the edge of the range on the polynomial path.
    for (int32_t x = 64; x < 32768; x += 97) {
        // Finds the first scalefactor whose exact value reaches 2^31; for x = 64 that is 172. The
        // checks step one to either side, because at the limit itself a tiny approximation error
        // could decide the result.
        int32_t sf = 100;
        while (exact_coefficient(x, sf) < 2147483648.0) ++sf;
        EXPECT_EQ(scaled(x, sf + 1), INT32_MAX) << x;
        EXPECT_EQ(scaled(-x, sf + 1), INT32_MIN) << x;
        // One quarter step below the limit is still at least 2^30.75, about 1.8e9, so a wrapped or
        // prematurely reduced value would fail here.
        EXPECT_GT(scaled(x, sf - 1), 1500000000) << x;
    }
}

// The last call shows that a width of 2 converts both values, each as if it were a band of its
// own.
TEST(Dequantize, BandWidthZeroOrNegativeDoesNothing) {
    int32_t v[2] = {5, 5};
    dequantize_band(v, 0, 100);
    dequantize_band(v, -3, 100);
    EXPECT_EQ(v[0], 5);
    dequantize_band(v, 2, 100);
    EXPECT_EQ(v[0], scaled(5, 100));
    EXPECT_EQ(v[1], v[0]);
}

TEST(DequantizeChannel, LongBandsAndIntensitySkipInChannelOne) {
    const BandTables bands = bands_for(48000);
    const FrameHeader h = long_frame(10);
    SideInfo side;
    for (int b = 0; b < 136; ++b) side.scalefactor[0][b] = 100 + 4 * b;  // band b: 32 x 2^b
    side.intensity_mode[3] = 1;
    side.intensity_mode[7] = 2;
    for (int ch = 0; ch < 2; ++ch) {
        int32_t spec[1024];
        for (int32_t &v : spec) v = 1;
        // Both channels get the same scalefactors and a fresh spectrum of ones, so the only
        // difference between them can come from the intensity bands, which channel 0 still
        // converts.
        dequantize_channel(testing::dequantize_kernels(), h, side.scalefactor[0], spec,
                           side.intensity_mode, bands, ch);
        for (int sfb = 0; sfb < 49; ++sfb) {
            const bool skipped = sfb >= 10 || (ch == 1 && (sfb == 3 || sfb == 7));
            // Bands from max_sfb up must keep their 1. The largest shift used is 9, giving 16384.
            const int32_t want = skipped ? 1 : 32 << sfb;
            for (int p = bands.swb_offset_long[sfb]; p < bands.swb_offset_long[sfb + 1]; ++p)
                ASSERT_EQ(spec[p], want) << "ch " << ch << " sfb " << sfb << " p " << p;
        }
    }
}

TEST(DequantizeChannel, ShortWindowsShareTheirGroupsScalefactors) {
    const BandTables bands = bands_for(44100);
    const FrameHeader h = short_frame(5, {3, 1, 4});
    const int group_of_window[8] = {0, 0, 0, 1, 2, 2, 2, 2};
    SideInfo side;
    // Scalefactors are packed with max_sfb entries per group, so group 2, band 4 is entry 14 with
    // sf 156 and scales by 32 x 2^14. Distinct values expose a wrong group or band index.
    for (int g = 0; g < 3; ++g)
        for (int sfb = 0; sfb < 5; ++sfb)
            side.scalefactor[0][g * 5 + sfb] = 100 + 4 * (g * 5 + sfb);
    int32_t spec[1024];
    for (int32_t &v : spec) v = -1;
    dequantize_channel(testing::dequantize_kernels(), h, side.scalefactor[0], spec,
                       side.intensity_mode, bands, 0);
    for (int w = 0; w < 8; ++w) {
        for (int k = 0; k < 128; ++k) {
            // Finds the band holding line k by walking the offsets; the bound of 14 keeps the
            // lookup from running on past the last band.
            int sfb = 0;
            while (sfb < 14 && bands.swb_offset_short[sfb + 1] <= k) ++sfb;
            const int32_t want = sfb < 5 ? -(32 << (group_of_window[w] * 5 + sfb)) : -1;
            ASSERT_EQ(spec[128 * w + k], want) << "window " << w << " k " << k;
        }
    }
}

}  // namespace
}  // namespace kqbsac
