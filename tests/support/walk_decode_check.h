// SPDX-License-Identifier: BSD-2-Clause
// Test support: a walk's decoding bit coder (bsac/bit_coder.h and the
// instruction-set levels' own) against arith_decode_bit, the decoder's
// general binary decode: the same symbols, costs, decoder states and bits
// taken from the stream, decode after decode, for probabilities from near 0
// to near 1 (which owe no bits or up to 16 bits per decode, so that the
// cache runs dry at every offset).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bitstream/bit_reader.h"
#include "bsac/arith_decoder.h"
#include "bsac/bit_coder.h"

namespace kqbsac::testing {
namespace {

struct ProbabilityCase {
    const char *name;
    int32_t lo, hi;  // probabilities drawn uniformly from [lo, hi]
};

inline constexpr ProbabilityCase kProbabilityCases[] = {
    {"one half", kProbabilityHalf, kProbabilityHalf},
    {"smallest", 1, 1},
    {"largest", 16383, 16383},
    {"near 0", 1, 64},
    {"near 1", 16320, 16383},
    {"table range", 3840, 16128},
    {"anything", 1, 16383},
};

// 20000 decodes of every case on four random streams.
template <class Coder>
void expect_decodes_as_arith_decode_bit() {
    for (const ProbabilityCase &pc : kProbabilityCases) {
        for (uint32_t seed = 1; seed <= 4; ++seed) {
            std::mt19937 bytes_rng(seed);
            std::vector<uint8_t> data(1 << 14);
            for (auto &b : data) b = static_cast<uint8_t>(bytes_rng());
            BitReader ra, rb;
            bit_reader_init(&ra, data.data(), data.size());
            bit_reader_init(&rb, data.data(), data.size());
            ArithDecoder da, db;
            Coder w = start_decoding_bits<Coder>(ra, da, 1 << 30);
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

}  // namespace
}  // namespace kqbsac::testing
