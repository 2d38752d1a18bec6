// SPDX-License-Identifier: BSD-2-Clause
// The bit-plane walks skip quads through per-quad bounds of planes_left.
// Whether the bounds are derived by each walk, kept exact by the driver or
// only loose upper bounds, and whichever instruction-set version of the
// walks runs, the decoded values, the coefficient and quad states, the bits
// used and the arithmetic decoder must come out the same, and the kept
// bounds must never fall below the planes they stand for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "../support/spectral_reference.h"
#include "../support/walk_harness.h"
#include "bsac/bsac_state.h"
#include "bsac/spectral_models.h"
#include "common/cpu_level.h"

namespace kqbsac {
namespace {

enum class Bounds { kDerived, kExact, kLoose, kExactOtherCpuLevel };

struct WalkRun {
    std::unique_ptr<BsacState> st = std::make_unique<BsacState>();
    std::unique_ptr<SideInfo> side = std::make_unique<SideInfo>();
    std::vector<int32_t> spec = std::vector<int32_t>(2048, 0);
    std::vector<int32_t> used;
    ArithDecoder d;
};

int32_t quad_max(const BsacState &st, int32_t q, int32_t channels) {
    int32_t m = 0;
    for (int i = 0; i < 4; ++i)
        for (int ch = 0; ch < channels; ++ch)
            m = std::max<int32_t>(m, st.coef[q * 4 + i][ch].planes_left);
    return m;
}

// A frame-like state: groups of 1 to 4 windows, bands with cband_si 0 to 12,
// a share of the coefficients already partly decoded, then a mixed run of
// new-coefficient and refinement walks with small budgets, so that walks
// stop in the middle of quads.
void run(WalkRun &r, uint32_t seed, int32_t channels, Bounds bounds) {
    std::mt19937 rng(seed);
    const int32_t groups = 1 + static_cast<int32_t>(rng() % 3);
    for (int g = 0, w = 0; g < 8; ++g) {
        r.st->window_start[g] = std::min(w, 7);
        if (g < groups) w += 1 + static_cast<int32_t>(rng() % 2);
    }
    for (int ch = 0; ch < channels; ++ch)
        for (int g = 0; g < groups; ++g)
            for (int b = 0; b < 32; ++b) {
                const int32_t v = rng() % 4 == 0 ? 0 : static_cast<int32_t>(rng() % 13);
                r.side->cband_info[ch][g][b] = static_cast<uint16_t>(v << 8 | msb_plane(v));
            }
    for (int g = 0; g < groups; ++g) {
        const int32_t room = 1024 - r.st->window_start[g] * 128;
        for (int32_t j = 0; j < std::min(room, 256); ++j)
            for (int ch = 0; ch < channels; ++ch) {
                CoefState &cs = r.st->coef[r.st->window_start[g] * 128 + j][ch];
                const int32_t top = r.side->cband_info[ch][g][j / 32] & 0xFF;
                cs.planes_left = static_cast<uint8_t>(top ? rng() % (top + 1) : 0);
                if (cs.planes_left < top && rng() % 2) {
                    cs.mag_bits = static_cast<uint16_t>(1 + rng() % 3);
                    cs.sign_done = static_cast<uint8_t>(rng() % 4 != 0);
                }
            }
    }
    r.st->quad_planes_kept = bounds != Bounds::kDerived;
    // The version of the walks for this processor (the baseline when it is
    // the only one); the others run the baseline.
    testing::WalkScene walk;
    walk.cpu_level = bounds == Bounds::kExactOtherCpuLevel ? detect_cpu_level() : kCpuBaseline;
    for (int32_t q = 0; q < 256; ++q) {
        const int32_t exact = std::min(quad_max(*r.st, q, channels), 16);
        r.st->quad_planes[q] = static_cast<uint8_t>(bounds == Bounds::kLoose ? 16 : exact);
    }

    std::vector<uint8_t> bytes(4096);
    for (auto &b : bytes) b = static_cast<uint8_t>(rng());
    BitReader reader;
    bit_reader_init(&reader, bytes.data(), bytes.size());
    walk.reader = &reader;
    walk.arith = &r.d;
    walk.st = r.st.get();
    walk.side = r.side.get();
    walk.spectrum[0] = r.spec.data();
    walk.spectrum[1] = r.spec.data() + 1024;
    walk.channels = channels;
    walk.groups = groups;
    for (int call = 0; call < 40; ++call) {
        const int32_t g = static_cast<int32_t>(rng() % groups);
        LayerRange &range = r.st->ranges[g];
        range.spec_start = 4 * static_cast<int32_t>(rng() % 40);
        range.spec_end = range.spec_start + 4 * static_cast<int32_t>(rng() % 16);
        range.refine_start = 4 * static_cast<int32_t>(rng() % 20);
        range.refine_end = range.refine_start + 4 * static_cast<int32_t>(rng() % 60);
        const int32_t budget = 1 + static_cast<int32_t>(rng() % 60);
        walk.limit = static_cast<int32_t>(rng() % 2);
        if (rng() % 2) {
            const int32_t top = 1 + static_cast<int32_t>(rng() % 7);
            r.used.push_back(testing::new_coefficients_walk(walk, g, top, 1 + rng() % 2, budget));
        } else {
            r.used.push_back(testing::refinement_walk(walk, 1 + rng() % 2, budget));
        }
        r.used.push_back(static_cast<int32_t>(bits_consumed(reader)));
    }
}

TEST(SpectralSkip, WalksAgreeWhateverTheQuadBounds) {
    for (int32_t channels = 1; channels <= 2; ++channels)
        for (uint32_t seed = 1; seed <= 30; ++seed) {
            WalkRun derived, exact, loose, other_cpu;
            run(derived, seed, channels, Bounds::kDerived);
            run(exact, seed, channels, Bounds::kExact);
            run(loose, seed, channels, Bounds::kLoose);
            run(other_cpu, seed, channels, Bounds::kExactOtherCpuLevel);
            int64_t decoded = 0;
            for (int32_t u : derived.used) decoded += u;
            ASSERT_GT(decoded, 0);
            for (const WalkRun *other : {&exact, &loose, &other_cpu}) {
                SCOPED_TRACE(::testing::Message() << "channels " << channels << " seed " << seed
                                                  << (other == &exact   ? " exact"
                                                      : other == &loose ? " loose"
                                                                        : " cpu level"));
                EXPECT_EQ(other->used, derived.used);
                EXPECT_EQ(other->spec, derived.spec);
                const BsacState &a = *other->st, &b = *derived.st;
                EXPECT_EQ(std::memcmp(a.coef, b.coef, sizeof a.coef), 0);
                EXPECT_EQ(std::memcmp(a.quad, b.quad, sizeof a.quad), 0);
                EXPECT_EQ(other->d.value, derived.d.value);
                EXPECT_EQ(other->d.range, derived.d.range);
                EXPECT_EQ(other->d.pending_bits, derived.d.pending_bits);
                for (int32_t q = 0; q < 256; ++q)
                    ASSERT_GE(a.quad_planes[q], std::min(quad_max(a, q, channels), 16))
                        << "quad " << q;
            }
        }
}

// The walks look a probability up through the plane model of the band and
// plane, choosing between the two look-ups without a branch; that must be
// the significance probability for h = 0 and the refinement probability
// otherwise, for every argument, including contexts and planes that valid
// frames never produce.
TEST(SpectralSkip, MagnitudeProbabilityMatchesTheTwoLookUps) {
    for (int32_t m = 0; m < 32; ++m)
        for (int32_t p = 1; p <= 16; ++p) {
            const PlaneModel pm = plane_model(m, p);
            for (int32_t h = 0; h < 40; ++h)
                for (int32_t c = 0; c < 520; c += h == 0 ? 1 : 97)
                    for (int32_t n : {1, 2, 9, 13, 14, 100}) {
                        const int32_t want = h == 0 ? testing::significance_probability(m, p, c, n)
                                                    : testing::refinement_probability(m, p, h, n);
                        ASSERT_EQ(magnitude_probability<true>(pm, h, c, n), want)
                            << m << " " << p << " " << h << " " << c << " " << n;
                        if (n == 100) {
                            ASSERT_EQ(magnitude_probability<false>(pm, h, c, n), want);
                        }
                    }
        }
}

}  // namespace
}  // namespace kqbsac
