// SPDX-License-Identifier: BSD-2-Clause
// The filterbank tables against their definitions in double precision, and
// the values they are known by.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "../filterbank/reference_windows.h"
#include "tables/filterbank_tables.h"

namespace kqbsac {
namespace {

using testing_ref::kPi;

TEST(FilterbankTables, KnownValues) {
    const int32_t short_first[4] = {1073736770, 3294193, 23057618, 1073494224};
    const int32_t long_first[4] = {1073741745, 411774, 2882420, 1073737955};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(ImdctTwiddleTable[i], short_first[i]) << i;
        EXPECT_EQ(ImdctTwiddleTable[kImdctTwiddleOffset[1] + i], long_first[i]) << i;
    }
    // 512-point FFT, stage L = 8, j = 1: the first of its three pairs (W^2).
    const int32_t *j1 = FftTwiddleTable + kFftTwiddleOffset[1] + 6;
    EXPECT_EQ(j1[0], 1402911301);
    EXPECT_EQ(j1[1], -410903207);

    EXPECT_EQ(kSineWindowLong[0], 1647099);
    EXPECT_EQ(kSineWindowLong[1], 2147483015);
    EXPECT_EQ(kSineWindowShort[0], 13176711);
    EXPECT_EQ(kSineWindowShort[1], 2147443221);
    EXPECT_EQ(kKbdWindowLong[0], 628271);
    EXPECT_EQ(kKbdWindowShort[0], 94050);
    // The last values of the KBD halves are known as 2147483647 and
    // 2147483646 to within 100 units; the exact values are 2147483556.1 and
    // 2147483645.9.
    EXPECT_NEAR(kKbdWindowLong[1], 2147483647, 100);
    EXPECT_NEAR(kKbdWindowShort[1], 2147483646, 100);
}

TEST(FilterbankTables, ImdctTwiddlesAreTruncatedQ30) {
    for (int kind = 0; kind < 2; ++kind) {
        const int n = kind ? 1024 : 128;
        const int32_t *t = ImdctTwiddleTable + kImdctTwiddleOffset[kind];
        for (int k = 0; k < n / 4; ++k) {
            const double t1 = (8.0 * k + 1) * kPi / (8.0 * n);
            const double t2 = (8.0 * k + 7) * kPi / (8.0 * n);
            const double want[4] = {std::cos(t1), std::sin(t1), std::sin(t2), std::cos(t2)};
            for (int e = 0; e < 4; ++e) {
                // Truncation: the entry is at most the exact value and less
                // than one unit below it (with a hair for the last bit).
                const double exact = want[e] * 1073741824.0;
                EXPECT_LE(t[4 * k + e], exact + 1e-6) << n << " k " << k << " e " << e;
                EXPECT_GT(t[4 * k + e], exact - 1.0 - 1e-6) << n << " k " << k << " e " << e;
            }
        }
    }
}

TEST(FilterbankTables, FftPairsAreRoundedRotations) {
    struct Kind {
        int kind, m, first_l, pairs;
    } kinds[] = {{0, 64, 4, 60}, {1, 512, 8, 504}};
    for (const Kind &k : kinds) {
        const int32_t *p = FftTwiddleTable + kFftTwiddleOffset[k.kind];
        int count = 0;
        for (int l = k.first_l; l < k.m; l *= 4) {
            for (int j = 0; j < l; ++j) {
                for (int mult : {2, 1, 3}) {
                    const double a = -2.0 * kPi * mult * j / (4.0 * l);
                    EXPECT_NEAR(p[0], (std::cos(a) - std::sin(a)) * 1073741824.0, 0.5 + 1e-6)
                        << "M " << k.m << " L " << l << " j " << j << " x" << mult;
                    EXPECT_NEAR(p[1], std::sin(a) * 1073741824.0, 0.5 + 1e-6)
                        << "M " << k.m << " L " << l << " j " << j << " x" << mult;
                    p += 2;
                    ++count;
                }
            }
        }
        EXPECT_EQ(count, k.pairs);
    }
    EXPECT_EQ(kFftTwiddleOffset[1], 2 * 60);
}

// Reading group G's inputs at h + (M / R) rev(t) must give, at every
// position R G + t of the first stage, the value whose index is that
// position with its log2 M bits reversed; every group is read once.
TEST(FilterbankTables, GroupOrderPerformsTheBitReversal) {
    const auto reversed = [](int c, int bits) {
        int r = 0;
        for (int bit = 0; bit < bits; ++bit)
            if (c & (1 << bit)) r |= 1 << (bits - 1 - bit);
        return r;
    };
    struct Order {
        int bits;        // log2 M
        int group_bits;  // log2 R
        const uint8_t *groups;
    } orders[] = {{6, 2, kBitrevGroups64}, {9, 3, kBitrevGroups512}};
    for (const Order &o : orders) {
        const int m = 1 << o.bits, r = 1 << o.group_bits, count = m / r;
        std::vector<int> seen(count, 0);
        for (int h = 0; h < count; ++h) {
            const int g = o.groups[h];
            ASSERT_LT(g, count);
            EXPECT_EQ(++seen[g], 1) << g;
            for (int t = 0; t < r; ++t) {
                const int position = r * g + t;
                EXPECT_EQ(h + count * reversed(t, o.group_bits), reversed(position, o.bits))
                    << o.bits << " bits, position " << position;
            }
        }
    }
}

TEST(FilterbankTables, WindowsMatchTheirDefinitions) {
    struct Table {
        const int32_t *pairs;
        int len, shape;
    } tables[] = {{kSineWindowLong, 2048, 0},
                  {kKbdWindowLong, 2048, 1},
                  {kSineWindowShort, 256, 0},
                  {kKbdWindowShort, 256, 1}};
    for (const Table &t : tables) {
        const std::vector<double> w = testing_ref::make_window(t.len, t.shape);
        const int h = t.len / 2;
        for (int n = 0; n < h / 2; ++n) {
            const double lo = t.pairs[2 * n], hi_v = t.pairs[2 * n + 1];
            EXPECT_NEAR(lo, w[n] * 2147483648.0, 2.0) << t.len << "/" << t.shape << " n " << n;
            EXPECT_NEAR(hi_v, w[h - 1 - n] * 2147483648.0, 2.0)
                << t.len << "/" << t.shape << " n " << n;
            // Perfect reconstruction: w[n]^2 + w[H-1-n]^2 = 1.
            const double pr = (lo * lo + hi_v * hi_v) / (2147483648.0 * 2147483648.0);
            EXPECT_NEAR(pr, 1.0, 4e-9) << t.len << "/" << t.shape << " n " << n;
        }
    }
}

}  // namespace
}  // namespace kqbsac
