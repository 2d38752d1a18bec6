// SPDX-License-Identifier: BSD-2-Clause
// The x86-64-v3 bit coder of the walks (its binary decode and probability
// look-up in assembly) against the portable code that the baseline walks run: the same
// symbols, costs, decoder states and bits taken from the stream, decode
// after decode, for probabilities from near 0 to near 1 (which owe no bits
// or up to 16 bits per decode, so that the cache runs dry at every offset),
// and the same probability for every band model, plane, context and
// magnitude history. Whole walks are compared through the kernels table in
// test_spectral_skip.cpp and test_kernels_equivalence.cpp.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "common/cpu_level.h"

#if KQ_HAVE_TARGET_V3

#include "bsac/bit_coder.h"
#include "bsac/x86/bit_decoder_v3.h"

namespace kqbsac {
namespace {

bool have_v3() { return detect_cpu_level() == kCpuX86_64_V3; }

std::vector<uint8_t> random_bytes(uint32_t seed, std::size_t n) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto &b : v) b = static_cast<uint8_t>(rng());
    return v;
}

struct ProbabilityCase {
    const char *name;
    int32_t lo, hi;  // probabilities drawn uniformly from [lo, hi]
};

TEST(BitDecoderV3, MatchesPortableDecodeBit) {
    if (!have_v3()) GTEST_SKIP() << "no x86-64-v3 processor";
    const ProbabilityCase cases[] = {
        {"one half", kProbabilityHalf, kProbabilityHalf},
        {"smallest", 1, 1},
        {"largest", 16383, 16383},
        {"near 0", 1, 64},
        {"near 1", 16320, 16383},
        {"table range", 3840, 16128},
        {"anything", 1, 16383},
    };
    for (const ProbabilityCase &pc : cases) {
        for (uint32_t seed = 1; seed <= 4; ++seed) {
            const std::vector<uint8_t> data = random_bytes(seed, 1 << 14);
            BitReader ra, rb;
            bit_reader_init(&ra, data.data(), data.size());
            bit_reader_init(&rb, data.data(), data.size());
            ArithDecoder da, db;
            BitDecoderV3 w = start_decoding_bits<BitDecoderV3>(ra, da, 1 << 30);
            int32_t budget_b = 1 << 30;
            std::mt19937 rng(seed * 77u);
            std::uniform_int_distribution<int32_t> prob(pc.lo, pc.hi);
            for (int i = 0; i < 20000; ++i) {
                const int32_t p = prob(rng);
                const int32_t bit = w.decode_bit(p);
                const int32_t res = arith_decode_bit(p, rb, db);
                budget_b -= res >> 1;
                ASSERT_EQ(bit, res & 1) << pc.name << " seed " << seed << " decode " << i;
                ASSERT_EQ(w.budget, budget_b) << pc.name << " seed " << seed << " decode " << i;
                ASSERT_EQ(w.d.value, db.value) << pc.name << " seed " << seed << " decode " << i;
                ASSERT_EQ(w.d.range, db.range) << pc.name << " seed " << seed << " decode " << i;
                ASSERT_EQ(w.d.pending_bits, db.pending_bits) << pc.name << " decode " << i;
            }
            finish_decoding_bits(w, ra, da);
            EXPECT_EQ(bits_consumed(ra), bits_consumed(rb)) << pc.name << " seed " << seed;
        }
    }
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
