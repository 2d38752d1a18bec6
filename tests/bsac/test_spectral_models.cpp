// SPDX-License-Identifier: BSD-2-Clause
// Probabilities of the spectral magnitude bits: row selection by cband_si,
// plane offsets, context classes, refinement by decoded bits, the budget
// limit, and bounded look-ups for arguments no valid stream produces.
#include <gtest/gtest.h>

#include "../support/spectral_reference.h"
#include "bsac/side_info_decoder.h"
#include "bsac/spectral_models.h"
#include "tables/bsac_models.h"

namespace kqbsac {
namespace {

constexpr int32_t kNone = 100;

// Context index of coefficient k of a quad.
int32_t ctx(int32_t sig_mask, int32_t k, int32_t plane_bits) {
    return sig_mask * 32 + k * 8 + plane_bits;
}

TEST(SpectralModels, TopPlaneFirstCoefficientUsesTheRowsFirstEntry) {
    // Model row of cband_si 1..22 and the first entry (/256) of each row's
    // top-plane segment.
    const int32_t row_of[23] = {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 8,
                                9,  8, 9, 8, 8, 8, 8, 8, 8, 8, 8};
    const int32_t first_entry[10] = {57, 40, 61, 57, 61, 56, 61, 59, 61, 59};
    for (int32_t m = 1; m <= 22; ++m)
        EXPECT_EQ(testing::significance_probability(m, msb_plane(m), 0, kNone),
                  first_entry[row_of[m]] * 256)
            << "cband_si " << m;
}

TEST(SpectralModels, TellingLookUps) {
    const struct {
        bool significant;
        int32_t m, p, arg, expected;  // arg: context index or mag_bits
    } cases[] = {
        // cband_si 3: row 2, two planes. Plane 1, k 1 after a 1 bit at k 0.
        {false, 3, 1, ctx(0, 1, 1), 40},
        {true, 3, 1, 1, 49},
        // cband_si 9 and 10 use rows 8 and 9, like 11 and 12.
        {false, 9, 5, ctx(0, 3, 7), 60},
        {false, 10, 5, ctx(0, 2, 3), 46},
        {false, 11, 6, ctx(0, 2, 3), 55},
        {false, 12, 6, ctx(0, 0, 0), 59},
        // cband_si 7: row 6, four planes; plane 1 is offset 3.
        {true, 7, 1, 5, 37},
        {false, 7, 1, ctx(8, 1, 0), 32},
        // cband_si 22: row 8, offsets of 3 and more share a segment...
        {false, 22, 12, ctx(2, 3, 5), 27},
        {false, 22, 1, ctx(2, 3, 5), 27},
        // ...and so do significant offsets of 4 and more; h of 16 and above
        // takes the last entry.
        {true, 22, 11, 1, 40},
        {true, 22, 1, 15, 33},
        {true, 22, 1, 16, 32},
        {true, 22, 3, 1000, 32},
        {true, 14, 2, 3, 35},
    };
    for (const auto &c : cases) {
        const int32_t got = c.significant
                                ? testing::refinement_probability(c.m, c.p, c.arg, kNone)
                                : testing::significance_probability(c.m, c.p, c.arg, kNone);
        EXPECT_EQ(got, c.expected * 256) << "m " << c.m << " p " << c.p << " arg " << c.arg;
    }
}

TEST(SpectralModels, LimitPullsTowardsOneHalf) {
    // cband_si 5 (row 4) top plane: class 11 is 63/256ths, the largest entry;
    // cband_si 4 (row 3) plane 1, class 43 is 15/256ths, the smallest.
    const int32_t high_ctx = ctx(0, 3, 4), low_ctx = ctx(6, 3, 0);
    ASSERT_EQ(testing::significance_probability(5, 3, high_ctx, kNone), 16128);
    ASSERT_EQ(quad_context_class[low_ctx], 43);
    ASSERT_EQ(testing::significance_probability(4, 1, low_ctx, kNone), 3840);
    const struct {
        int32_t n, high, low;
    } cases[] = {
        {-5, 8192, 8192},  {0, 8192, 8192},    {1, 8192, 8192},  {2, 12288, 4096},
        {3, 14336, 3840},  {4, 15360, 3840},   {6, 16128, 3840}, {13, 16128, 3840},
        {14, 16128, 3840}, {100, 16128, 3840},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(testing::significance_probability(5, 3, high_ctx, c.n), c.high) << c.n;
        EXPECT_EQ(testing::significance_probability(4, 1, low_ctx, c.n), c.low) << c.n;
    }
    // The same rule for refinement: cband_si 5, offset 1, h = 1 is 49/256.
    EXPECT_EQ(testing::refinement_probability(5, 2, 1, 1), 8192);
    EXPECT_EQ(testing::refinement_probability(5, 2, 1, 2), 12288);
    EXPECT_EQ(testing::refinement_probability(5, 2, 1, kNone), 49 * 256);
}

TEST(SpectralModels, ImpossibleArgumentsStayInsideTheTables) {
    // Contexts and plane offsets that no stream produces must still read
    // inside the tables (the sanitizer build checks the accesses).
    for (int32_t m = 0; m < 40; ++m)
        for (int32_t p = -1; p <= 17; ++p) {
            for (int32_t c = -3; c < 600; c += 1) {
                const int32_t v = testing::significance_probability(m, p, c, kNone);
                ASSERT_GE(v, 3840);
                ASSERT_LE(v, 16128);
            }
            for (int32_t h : {-1, 0, 1, 2, 7, 15, 16, 40000, 65535}) {
                const int32_t v = testing::refinement_probability(m, p, h, 3);
                ASSERT_GE(v, 2048);
                ASSERT_LE(v, 14336);
            }
        }
}

}  // namespace
}  // namespace kqbsac
