// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <cmath>

#include "frame_fixture.h"
#include "spectral/stereo.h"

namespace kqbsac {
namespace {

// Each channel holds one constant, so the expected value at a position depends on its band alone.
struct Spectra {
    int32_t v[2][1024];
    Spectra(int32_t l, int32_t r) {
        for (int p = 0; p < 1024; ++p) {
            v[0][p] = l;
            v[1][p] = r;
        }
    }
};

TEST(MsStereo, LongBandsBelowMaxSfbWithTheirFlags) {
    const BandTables bands = bands_for(48000);
    const FrameHeader h = long_frame(20);
    SideInfo side;
    side.ms_mode = 1;
    side.ms_used[2] = 1;
    side.ms_used[19] = 1;
    side.ms_used[20] = 1;  // at max_sfb: no effect
    Spectra s(5, 3);
    apply_ms_stereo(h, s.v, side, bands);
    // Runs over all 49 bands, so those from max_sfb up are checked to be unchanged too.
    for (int sfb = 0; sfb < 49; ++sfb) {
        const bool ms = sfb == 2 || sfb == 19;
        for (int p = bands.swb_offset_long[sfb]; p < bands.swb_offset_long[sfb + 1]; ++p) {
            // The sum and difference are not halved: 5 + 3 = 8 on the left and 5 - 3 = 2 on the
            // right.
            ASSERT_EQ(s.v[0][p], ms ? 8 : 5) << sfb;
            ASSERT_EQ(s.v[1][p], ms ? 2 : 3) << sfb;
        }
    }
}

TEST(MsStereo, ShortGroupsApplyTheirFlagsToTheirWindows) {
    const BandTables bands = bands_for(48000);
    const int32_t max_sfb = 4;
    const FrameHeader h = short_frame(max_sfb, {3, 1, 4});
    SideInfo side;
    side.ms_mode = 1;
    // Flags are packed with max_sfb entries per group: group 1, band 0 is index 4, and group 2,
    // band 3 is index 11. Index 12 would belong to a fourth group, which this frame does not have.
    side.ms_used[1 * max_sfb + 0] = 1;  // group 1, band 0: window 3 only
    side.ms_used[2 * max_sfb + 3] = 1;  // group 2, band 3: windows 4..7
    side.ms_used[3 * max_sfb + 0] = 1;  // past the last group: no effect
    Spectra s(5, 3);
    apply_ms_stereo(h, s.v, side, bands);
    for (int w = 0; w < 8; ++w) {
        for (int k = 0; k < 128; ++k) {
            const bool band0 = k < bands.swb_offset_short[1];
            const bool band3 = k >= bands.swb_offset_short[3] && k < bands.swb_offset_short[4];
            // With group lengths 3, 1 and 4, window 3 is the whole of group 1 and windows 4 to 7
            // are group 2.
            const bool ms = (w == 3 && band0) || (w >= 4 && band3);
            ASSERT_EQ(s.v[0][128 * w + k], ms ? 8 : 5) << w << " " << k;
            ASSERT_EQ(s.v[1][128 * w + k], ms ? 2 : 3) << w << " " << k;
        }
    }
}

// Runs intensity stereo on a frame with a single band and returns the first right coefficient made
// from the left value l. On the way it checks that the left channel is kept and that the next band
// is not written.
int32_t right_of(int32_t l, int32_t pos, uint8_t mode = 1) {
    const BandTables bands = bands_for(48000);
    const FrameHeader h = long_frame(1);
    SideInfo side;
    side.intensity_mode[0] = mode;
    // The intensity position is read from channel 1's scalefactor entry of the band.
    side.scalefactor[1][0] = pos;
    Spectra s(l, 12345);
    apply_intensity_stereo(h, s.v, side, bands);
    EXPECT_EQ(s.v[0][0], l);
    EXPECT_EQ(s.v[1][4], 12345);  // band 1 is not an intensity band
    return s.v[1][0];
}

// The quarter step is applied in Q30 and truncated before the octave
// shift, so a left shift by q octaves carries that last unit along.
double tolerance(int32_t pos, double want) {
    // Whole octaves of left shift: position -9 gives q = 2 and so a tolerance of 4 units.
    // Positions from 0 up shift right or not at all, and the tolerance stays near 1.
    const int q = pos < 0 ? (-pos) / 4 : 0;
    return std::ldexp(1.0, q) + 1e-9 * std::fabs(want);
}

TEST(IntensityStereo, ScalesByMinusAQuarterOfThePosition) {
    // Results are rounded down, not towards zero: 1000 at position 1 is 840.9 and gives 840, while
    // -1 at position 4 is -0.5 and gives -1.
    struct {
        int32_t l, pos, want;
    } cases[] = {
        {1000, 0, 1000},  {1000, 4, 500}, {1000, -4, 2000}, {1000, 1, 840},
        {1000, -1, 1189}, {-1, 4, -1},    {-1000, 4, -500}, {0, -40, 0},
    };
    for (const auto &c : cases) EXPECT_EQ(right_of(c.l, c.pos), c.want) << c.l << " pos " << c.pos;
    for (int32_t pos = -40; pos <= 60; ++pos) {
        for (int32_t l : {-987654, -3001, -7, 1, 13, 4096, 1234567}) {
            // Four steps of position halve the value. The floor matches the rounding down of
            // negative values.
            const double want = std::floor(l * std::pow(2.0, -pos / 4.0));
            if (std::fabs(want) > 2e9) continue;
            EXPECT_NEAR(right_of(l, pos), want, tolerance(pos, want)) << l << " " << pos;
        }
    }
}

TEST(IntensityStereo, OutOfPhaseIsTheNegatedInPhaseBand) {
    for (int32_t pos : {-9, -4, -1, 0, 1, 3, 4, 17}) {
        for (int32_t l : {-1000, -1, 1, 999, 1 << 20}) {
            const int32_t in_phase = right_of(l, pos, 1);
            // The negation comes after scaling and rounding. For l = 1 at position 4 the in-phase
            // value is 0 and so is its negative, whereas scaling -1 would give -1.
            EXPECT_EQ(right_of(l, pos, 2), -in_phase) << l << " pos " << pos;
            const double want = l * std::pow(2.0, -pos / 4.0);
            EXPECT_NEAR(in_phase, want, tolerance(pos, want)) << l << " pos " << pos;
        }
    }
}

TEST(IntensityStereo, SaturatesAndBoundsThePosition) {
    // Values past the range stop at its ends before the sign is changed, so INT32_MAX at -8 gives
    // -INT32_MAX in mode 2. Negating INT32_MIN has to saturate as well, since 2^31 does not fit.
    // Extreme positions act as very large shifts: 5 ends at INT32_MAX or 0, and -5 at INT32_MIN
    // or, rounded down, -1. At -120 the value 1 becomes 2^30 and still fits, but at -124 it would
    // be 2^31.
    struct {
        int32_t l, pos;
        uint8_t mode;
        int32_t want;
    } cases[] = {
        {INT32_MAX, -8, 1, INT32_MAX}, {INT32_MAX, -8, 2, -INT32_MAX},
        {INT32_MIN, -4, 1, INT32_MIN}, {INT32_MIN, -4, 2, INT32_MAX},
        {INT32_MAX, -1, 1, INT32_MAX},  // 2^(1/4) past the range
        {5, INT32_MIN, 1, INT32_MAX},  {-5, INT32_MIN, 1, INT32_MIN},
        {5, INT32_MAX, 1, 0},          {-5, INT32_MAX, 1, -1},
        {1, -124, 1, INT32_MAX},       {1, -120, 1, 1 << 30},
    };
    for (const auto &c : cases)
        EXPECT_EQ(right_of(c.l, c.pos, c.mode), c.want) << c.l << " pos " << c.pos;
}

TEST(IntensityStereo, NoiseBandsOfChannelOneAreLeftAlone) {
    const BandTables bands = bands_for(48000);
    FrameHeader h = long_frame(3);
    SideInfo side;
    for (int b = 0; b < 3; ++b) side.intensity_mode[b] = 1;  // pos 0: copy
    // Band 1 is marked as both intensity and noise in channel 1, and pns_data_present decides
    // which of the two counts.
    side.noise_flag[1][1] = 1;
    for (int pns : {1, 0}) {
        h.pns_data_present = pns;
        // A fresh spectrum for each pass, so the second does not see what the first wrote.
        Spectra s(100, 7);
        apply_intensity_stereo(h, s.v, side, bands);
        EXPECT_EQ(s.v[1][0], 100);
        // Without noise substitution the (stale) noise flags do not count.
        EXPECT_EQ(s.v[1][4], pns ? 7 : 100) << pns;
        // Band 2, after the noise band, is still copied from the left: skipping one band does not
        // end the loop.
        EXPECT_EQ(s.v[1][8], 100);
        EXPECT_EQ(s.v[1][12], 7);  // band 3: at max_sfb
    }
}

TEST(IntensityStereo, ShortWindowsUseTheirGroupsPositions) {
    const BandTables bands = bands_for(48000);
    const int32_t max_sfb = 3;
    const FrameHeader h = short_frame(max_sfb, {3, 1, 4});
    // The group lengths 3, 1 and 4 written out per window.
    const int group_of_window[8] = {0, 0, 0, 1, 2, 2, 2, 2};
    SideInfo side;
    for (int g = 0; g < 3; ++g) {
        for (int sfb = 0; sfb < max_sfb; ++sfb) {
            // Band 1 of each group is left without intensity, so the right channel must keep its 7
            // there.
            side.intensity_mode[g * max_sfb + sfb] = sfb == 1 ? 0 : 1;
            side.scalefactor[1][g * max_sfb + sfb] = 4 * (g * max_sfb + sfb);  // halves per step
        }
    }
    // The largest index is 2 * 3 + 2 = 8, so 2^20 is halved at most 8 times, down to 4096, and
    // every expected value is exact.
    Spectra s(1 << 20, 7);
    apply_intensity_stereo(h, s.v, side, bands);
    for (int w = 0; w < 8; ++w) {
        for (int k = 0; k < 128; ++k) {
            // Finds the band that holds coefficient k. The search ends because the last short
            // offset is 128, above any k.
            int sfb = 0;
            while (bands.swb_offset_short[sfb + 1] <= k) ++sfb;
            const int b = group_of_window[w] * max_sfb + sfb;
            // Each index has its own level, so taking the position of a wrong group or band would
            // show.
            const int32_t want = (sfb < max_sfb && sfb != 1) ? (1 << 20) >> b : 7;
            ASSERT_EQ(s.v[1][128 * w + k], want) << "window " << w << " k " << k;
        }
    }
}

}  // namespace
}  // namespace kqbsac
