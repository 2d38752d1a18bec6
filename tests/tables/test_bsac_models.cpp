// SPDX-License-Identifier: BSD-2-Clause
// The listed models and probability tables: telling entries and the
// structure every use relies on (decreasing models closed by 0, segments
// tiling the probability table, contexts only where a coefficient can ask).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "bsac/side_info_decoder.h"
#include "tables/bsac_models.h"

namespace kqbsac {
namespace {

// Works for a model of any size from 2 up. The strict decrease rules out a symbol of zero width,
// and the first entry stays below 16384 (2^14) so that symbol 0 has a share too. A failed size
// check leaves only this helper, and the caller goes on to its next model.
void expect_cumulative(const uint16_t *model, int32_t size, const char *what) {
    ASSERT_GE(size, 2) << what;
    EXPECT_LT(model[0], 16384) << what;
    for (int32_t s = 1; s < size; ++s) EXPECT_LT(model[s], model[s - 1]) << what << " " << s;
    EXPECT_EQ(model[size - 1], 0) << what;
}

TEST(BsacModels, EveryModelDecreasesStrictlyAndEndsWithZero) {
    for (int m = 0; m < 8; ++m) {
        expect_cumulative(cband_si_models[m], cband_si_model_size[m], "cband_si");
        expect_cumulative(scalefactor_models[m], scalefactor_model_size[m], "scalefactor");
    }
    expect_cumulative(ms_used_model, 2, "ms_used");
    expect_cumulative(stereo_info_model, 4, "stereo_info");
    expect_cumulative(noise_flag_model, 2, "noise_flag");
    expect_cumulative(noise_mode_model, 4, "noise_mode");
    expect_cumulative(noise_energy_base_model, kNoiseEnergyBaseSymbols, "noise energy");
}

TEST(BsacModels, TellingEntries) {
    const std::vector<uint16_t> cband0(cband_si_models[0], cband_si_models[0] + 5);
    EXPECT_EQ(cband0, (std::vector<uint16_t>{16118, 15193, 6930, 4771, 0}));
    EXPECT_EQ(cband_si_models[7][0], 16376);
    EXPECT_EQ(cband_si_models[7][21], 8);
    EXPECT_EQ(cband_si_models[6][1], 8193);
    // A first entry of 1 leaves room only for the closing 0, so by the strict decrease this model
    // has just two symbols.
    EXPECT_EQ(scalefactor_models[0][0], 1);
    EXPECT_EQ(scalefactor_model_size[7], 64);
    EXPECT_EQ(scalefactor_models[7][0], 15198);
    EXPECT_EQ(scalefactor_models[7][62], 17);
    EXPECT_EQ(scalefactor_models[5][30], 1);
    EXPECT_EQ(stereo_info_model[1], 4096);
    // Equal steps of 32 = 16384 / 512 give each of the 512 symbols the same share: entry 510 is 32
    // and entry 511 is 0.
    for (int k = 0; k < 511; ++k) ASSERT_EQ(noise_energy_base_model[k], 16352 - 32 * k) << k;
    EXPECT_EQ(noise_energy_base_model[511], 0);
}

TEST(BsacModels, CbandSiTypesStayWithinTheirModels) {
    const struct {
        int type, first_max, model, later_max;
    } rows[] = {{0, 6, 0, 4},    {8, 10, 3, 10},  {12, 12, 4, 12}, {17, 14, 5, 14},
                {22, 15, 6, 15}, {23, 16, 4, 12}, {31, 22, 6, 22}};
    for (const auto &r : rows) {
        EXPECT_EQ(cband_si_type_table[r.type].first_max, r.first_max) << r.type;
        EXPECT_EQ(cband_si_type_table[r.type].later_model, r.model) << r.type;
        EXPECT_EQ(cband_si_type_table[r.type].later_max, r.later_max) << r.type;
    }
    for (int t = 0; t < 32; ++t) {
        const CbandSiType &c = cband_si_type_table[t];
        ASSERT_GE(c.later_model, 0);
        ASSERT_LT(c.later_model, 7);  // model 7 is for first bands only
        EXPECT_LE(c.later_max, cband_si_model_size[c.later_model] - 1) << t;
        EXPECT_LE(c.first_max, cband_si_model_size[kFirstCbandSiModel] - 1) << t;
        EXPECT_LE(c.later_max, c.first_max) << t;
        EXPECT_LE(c.first_max, 22) << t;  // so a coding band has at most 15 planes
    }
    EXPECT_EQ(msb_plane(22), 15);
}

TEST(BsacModels, CbandSiLengths) {
    const int32_t expected[32] = {6, 5, 6, 5, 6, 6, 5,  6, 5,  6, 5,  6,  8,  6,  5,  6,
                                  8, 9, 6, 5, 6, 8, 10, 8, 10, 9, 10, 10, 12, 12, 12, 12};
    for (int t = 0; t < 32; ++t) EXPECT_EQ(cband_si_length_table[t], expected[t]) << t;
}

TEST(BsacModels, ProbabilitiesAreMultiplesOf256InRange) {
    for (int i = 0; i < kSpectralProbCount; ++i) {
        EXPECT_EQ(spectral_prob[i] % 256, 0) << i;
        EXPECT_GE(spectral_prob[i], 3840) << i;
        EXPECT_LE(spectral_prob[i], 16128) << i;
    }
    const struct {
        int index, value;
    } telling[] = {{0, 57},   {14, 44},  {45, 55},  {109, 34}, {110, 49},  {169, 15},
                   {338, 42}, {635, 53}, {958, 40}, {973, 32}, {1000, 34}, {1015, 34}};
    for (const auto &t : telling) EXPECT_EQ(spectral_prob[t.index], t.value * 256) << t.index;
}

// The walks read spectral_prob through its padded copy without a clamp:
// every index a significance base plus a context class, or a refinement
// base plus an offset of 0..15, can form (the -1 marks included) must lie
// inside the copy and read what the clamped table gives.
TEST(BsacModels, PaddedProbabilitiesCoverEveryIndexTheModelsForm) {
    const auto clamped = [](int32_t i) {
        return spectral_prob[static_cast<uint32_t>(i) < static_cast<uint32_t>(kSpectralProbCount)
                                 ? i
                                 : kSpectralProbCount - 1];
    };
    const auto check = [&](int32_t i) {
        ASSERT_GE(i + SpectralProbPadded::kLead, 0) << i;
        ASSERT_LT(i + SpectralProbPadded::kLead, SpectralProbPadded::kCount) << i;
        EXPECT_EQ(spectral_prob_padded.v[i + SpectralProbPadded::kLead], clamped(i)) << i;
    };
    for (int row = 0; row < 10; ++row) {
        for (int col = 0; col < 4; ++col)
            for (int c = 0; c < 512; ++c)
                check(spectral_prob_base[row][col] + quad_context_class[c]);
        for (int col = 3; col < 8; ++col)
            for (int off = 0; off < 16; ++off) check(spectral_prob_base[row][col] + off);
    }
}

TEST(BsacModels, SegmentsTileTheProbabilityTable) {
    // Segment sizes by column: 15 entries on the top plane (classes 0..14),
    // 65 below it, and 1, 3, 7, 16 for significant coefficients.
    const int32_t sizes[8] = {15, 65, 65, 65, 1, 3, 7, 16};
    std::set<std::pair<int32_t, int32_t>> segments;
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 8; ++c)
            if (spectral_prob_base[r][c] >= 0)
                segments.insert({spectral_prob_base[r][c], sizes[c]});
    int32_t next = 0;
    for (const auto &[first, size] : segments) {
        EXPECT_EQ(first, next) << "gap or overlap at " << first;
        next = first + size;
    }
    EXPECT_EQ(next, kSpectralProbCount);
    // Rows 8 and 9 share the lower not-significant segments of rows 6 and 7.
    for (int c = 1; c < 4; ++c) {
        EXPECT_EQ(spectral_prob_base[8][c], spectral_prob_base[6][c]);
        EXPECT_EQ(spectral_prob_base[9][c], spectral_prob_base[7][c]);
    }
    EXPECT_EQ(spectral_prob_base[5][4], 486);
    EXPECT_EQ(spectral_prob_base[9][7], 1000);
}

TEST(BsacModels, QuadContextsExistExactlyWhereACoefficientCanAsk) {
    // Coefficient k of a quad asks while its own sig_mask bit (bit 3 - k) is
    // clear, with plane_bits holding the k bits of the coefficients before it.
    std::set<int32_t> classes;
    // The table is indexed by sig (16), k (4) and plane bits (8), 512 entries in all. For each k,
    // 8 masks leave its bit clear and 1 << k plane patterns are possible, so 8 * (1 + 2 + 4 + 8) =
    // 120 entries hold a class and the others are negative.
    for (int32_t sig = 0; sig < 16; ++sig)
        for (int32_t k = 0; k < 4; ++k)
            for (int32_t pb = 0; pb < 8; ++pb) {
                const int32_t cls = quad_context_class[sig * 32 + k * 8 + pb];
                const bool can_ask = !((sig >> (3 - k)) & 1) && pb < (1 << k);
                EXPECT_EQ(cls >= 0, can_ask) << sig << " " << k << " " << pb;
                if (cls >= 0) classes.insert(cls);
                // With no coefficient significant yet, the classes must stay below 15, because the
                // top plane's segments hold only 15 probabilities.
                if (sig == 0 && can_ask) {
                    EXPECT_LT(cls, 15);
                }
            }
    // 65 distinct values from 0 to 64 leave no class unused, which matches the 65 entries of the
    // lower-plane segments.
    EXPECT_EQ(classes.size(), 65u);
    EXPECT_EQ(*classes.rbegin(), 64);
    EXPECT_EQ(quad_context_class[0], 0);
    // Mask 0010 leaves bit 0 clear, so coefficient 3 may ask; plane bits 5 (101) are those of the
    // three coefficients before it.
    EXPECT_EQ(quad_context_class[2 * 32 + 3 * 8 + 5], 27);
    EXPECT_EQ(quad_context_class[4 * 32 + 3 * 8 + 1], 36);
    EXPECT_EQ(quad_context_class[12 * 32 + 3 * 8 + 7], 62);
    EXPECT_EQ(quad_context_class[14 * 32 + 3 * 8 + 0], 64);
}

}  // namespace
}  // namespace kqbsac
