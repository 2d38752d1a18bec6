// SPDX-License-Identifier: BSD-2-Clause
// The x86-64-v3 bit coder of the walks (its binary decode and probability
// look-up in assembly) against the portable code: decode after decode as
// arith_decode_bit (support/walk_decode_check.h), and the same probability
// for every band model, plane, context and magnitude history. Whole walks are compared through the
// kernels table in test_spectral_skip.cpp and test_kernels_equivalence.cpp.
#include <gtest/gtest.h>

#include <cstdint>

#include "common/cpu_level.h"

#if KQ_HAVE_TARGET_V3

#include "../support/walk_decode_check.h"
#include "bsac/bit_coder.h"
#include "bsac/x86/bit_decoder_v3.h"

namespace kqbsac {
namespace {

bool have_v3() { return detect_cpu_level() == kCpuX86_64_V3; }

TEST(BitDecoderV3, MatchesPortableDecodeBit) {
    if (!have_v3()) GTEST_SKIP() << "no x86-64-v3 processor";
    testing::expect_decodes_as_arith_decode_bit<BitDecoderV3>();
}

TEST(BitDecoderV3, MatchesPortableProbabilityLookUp) {
    if (!have_v3()) GTEST_SKIP() << "no x86-64-v3 processor";
    // Magnitude histories: not significant, every short one, the ones
    // around the cap at 16, and long ones.
    const int32_t histories[] = {0, 1, 2, 3, 7, 14, 15, 16, 17, 31, 255, 4096, 65535};
    // Budgets for the limited look-up: none left, a few bits, past 14.
    const int32_t budgets[] = {0, 1, 3, 8, 13, 14, 40};
    int64_t compared = 0;
    for (int32_t m = 1; m <= 22; ++m) {
        for (int32_t p = 1; p <= msb_plane(m); ++p) {
            const PlaneModel pm = plane_model(m, p);
            for (int32_t c = 0; c < 512; ++c) {
                for (const int32_t h : histories) {
                    ASSERT_EQ(
                        (BitDecoderV3::magnitude_probability<false>(pm, h, c, kNoProbabilityLimit)),
                        (magnitude_probability<false>(pm, h, c, kNoProbabilityLimit)))
                        << "m " << m << " p " << p << " c " << c << " h " << h;
                    for (const int32_t n : budgets)
                        ASSERT_EQ((BitDecoderV3::magnitude_probability<true>(pm, h, c, n)),
                                  (magnitude_probability<true>(pm, h, c, n)))
                            << "m " << m << " p " << p << " c " << c << " h " << h << " n " << n;
                    ++compared;
                }
            }
        }
    }
    EXPECT_GT(compared, 0);
}

}  // namespace
}  // namespace kqbsac

#endif
