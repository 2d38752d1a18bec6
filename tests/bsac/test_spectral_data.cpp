// SPDX-License-Identifier: BSD-2-Clause
// Bit-sliced spectral data against a reference coder. The reference lists
// the symbols of a walk straight from the quantised values (a coefficient
// is significant before plane p when |x| >> p is not 0; its quad context is
// read off its neighbours' values), codes them with the arithmetic encoder,
// and knows that a walk with budget B decodes exactly the shortest prefix
// of symbols whose costs reach B. The decoder must agree at every stop and
// finish with the coded values whatever the calls it is resumed with.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "../support/spectral_reference.h"
#include "../support/walk_harness.h"
#include "bsac/arith_decoder.h"
#include "bsac/bsac_state.h"
#include "bsac/side_info_decoder.h"
#include "bsac/spectral_models.h"
#include "writer/arith_encoder.h"

namespace kqbsac {
namespace {

struct Span {
    int32_t g, start, end;
};

// The frame state a walk works on, and the values it codes.
struct Scene {
    int32_t channels;
    std::unique_ptr<BsacState> st = std::make_unique<BsacState>();
    std::unique_ptr<SideInfo> side = std::make_unique<SideInfo>();
    std::vector<int32_t> q[2] = {std::vector<int32_t>(1024), std::vector<int32_t>(1024)};
    std::vector<int32_t> spec[2] = {std::vector<int32_t>(1024), std::vector<int32_t>(1024)};
    int32_t *spectrum[2] = {spec[0].data(), spec[1].data()};

    testing::WalkScene ctx;

    explicit Scene(int32_t nch) : channels(nch) {}
    // The walk scene over this scene's state, reader r and decoder d.
    const testing::WalkScene &walk(BitReader &r, ArithDecoder &d, int32_t nch, int32_t groups,
                                   int32_t limit) {
        ctx.reader = &r;
        ctx.arith = &d;
        ctx.st = st.get();
        ctx.side = side.get();
        ctx.spectrum[0] = spectrum[0];
        ctx.spectrum[1] = spectrum[1];
        ctx.channels = nch;
        ctx.groups = groups;
        ctx.limit = limit;
        return ctx;
    }
    // A fresh copy of the state and values, with an empty spectrum.
    Scene copy() const {
        Scene c(channels);
        *c.st = *st;
        *c.side = *side;
        c.q[0] = q[0];
        c.q[1] = q[1];
        return c;
    }

    int32_t pos(int32_t g, int32_t j) const { return st->window_start[g] * 128 + j; }
    int32_t cband_si(int ch, int32_t g, int32_t j) const {
        return side->cband_info[ch][g][j / 32] >> 8;
    }
    void set_band(int ch, int32_t g, int32_t band, int32_t v) {
        side->cband_info[ch][g][band] = static_cast<uint16_t>(v << 8 | msb_plane(v));
    }
    // Random values that fit their band's planes, a good share of them 0.
    void fill(std::mt19937 &rng, const Span &s) {
        for (int ch = 0; ch < channels; ++ch)
            for (int32_t j = s.start; j < s.end; ++j) {
                const int32_t planes = msb_plane(cband_si(ch, s.g, j));
                int32_t v = 0;
                if (planes > 0 && rng() % 5 >= 2) {
                    const int32_t len = 1 + static_cast<int32_t>(rng() % planes);
                    v = static_cast<int32_t>(rng() & ((1u << len) - 1)) | (1 << (len - 1));
                    if (rng() & 1) v = -v;
                }
                q[ch][pos(s.g, j)] = v;
            }
    }
    // What the layered driver does when a layer brings coefficients in.
    void bring_in(const Span &s) {
        for (int ch = 0; ch < channels; ++ch)
            for (int32_t j = s.start; j < s.end; ++j)
                st->coef[pos(s.g, j)][ch].planes_left =
                    static_cast<uint8_t>(side->cband_info[ch][s.g][j / 32] & 0xFF);
    }
};

struct Symbol {
    bool sign;
    int ch;
    int32_t pos, plane, bit, cost;
};

// A walk of the reference: planes hi down to lo over the spans in order.
struct Pass {
    std::vector<Span> spans;
    int32_t hi, lo;
};

class Reference {
public:
    // limit_budget > 0: magnitude bits use the limit of a single walk given
    // that budget (the budget left before each bit).
    Reference(const Scene &s, const std::vector<Pass> &passes, int32_t limit_budget = 0) {
        arith_encoder_init(&enc_);
        std::array<std::vector<int32_t>, 2> next{std::vector<int32_t>(1024, -1),
                                                 std::vector<int32_t>(1024, -1)};
        int32_t spent = 0;
        for (const Pass &pass : passes)
            for (int32_t p = pass.hi; p >= pass.lo; --p)
                for (const Span &span : pass.spans)
                    for (int32_t j = span.start; j < span.end; ++j)
                        for (int ch = 0; ch < s.channels; ++ch) {
                            const int32_t at = s.pos(span.g, j);
                            const int32_t m = s.cband_si(ch, span.g, j);
                            if (next[ch][at] < 0) next[ch][at] = msb_plane(m);
                            if (next[ch][at] < p) continue;
                            next[ch][at] = p - 1;
                            const int32_t n =
                                limit_budget > 0 ? std::max(1, limit_budget - spent) : 100;
                            const int32_t a = std::abs(s.q[ch][at]);
                            const int32_t above = a >> p, bit = (a >> (p - 1)) & 1;
                            const int32_t k = j & 3;
                            int32_t sig = 0, bits = 0;
                            for (int32_t i = 0; i < 4; ++i) {
                                const int32_t ai = std::abs(s.q[ch][at - k + i]);
                                if (ai >> p) sig |= 8 >> i;
                                if (i < k) bits = bits << 1 | ((ai >> (p - 1)) & 1);
                            }
                            auto probability = [&](int32_t limit) {
                                return above ? testing::refinement_probability(m, p, above, limit)
                                             : testing::significance_probability(
                                                   m, p, sig * 32 + k * 8 + bits, limit);
                            };
                            const int32_t prob = probability(n);
                            if (prob != probability(100)) ++limited_;
                            add(Symbol{false, ch, at, p, bit, 0}, prob, &spent);
                            if (!above && bit)
                                add(Symbol{true, ch, at, p, s.q[ch][at] < 0, 0}, 8192, &spent);
                        }
        arith_encoder_flush(&enc_);
        bytes_ = enc_.bytes;
        bytes_.resize(bytes_.size() + 8, 0);
    }

    const std::vector<Symbol> &symbols() const { return syms_; }
    int32_t total_cost() const { return prefix_cost(syms_.size()); }
    int limited() const { return limited_; }
    int32_t prefix_cost(size_t k) const {
        int32_t c = 0;
        for (size_t i = 0; i < k; ++i) c += syms_[i].cost;
        return c;
    }
    // Symbols a walk with this budget decodes.
    size_t prefix_for(int32_t budget) const {
        int32_t c = 0;
        for (size_t i = 0; i < syms_.size(); ++i) {
            c += syms_[i].cost;
            if (c >= budget) return i + 1;
        }
        return syms_.size();
    }
    // The spectrum after the first k symbols.
    std::array<std::vector<int32_t>, 2> values_after(size_t k) const {
        std::array<std::vector<int32_t>, 2> v{std::vector<int32_t>(1024),
                                              std::vector<int32_t>(1024)};
        for (size_t i = 0; i < k; ++i) {
            const Symbol &s = syms_[i];
            int32_t &x = v[s.ch][s.pos];
            if (s.sign)
                x = s.bit ? -x : x;
            else if (s.bit)
                x += x < 0 ? -(1 << (s.plane - 1)) : (1 << (s.plane - 1));
        }
        return v;
    }
    // A reader and decoder over the coded symbols.
    void start(BitReader *r, ArithDecoder *d) const {
        bit_reader_init(r, bytes_.data(), bytes_.size());
        *d = ArithDecoder{};
    }

private:
    void add(Symbol s, int32_t prob, int32_t *spent) {
        s.cost = arith_encode_bit(&enc_, prob, s.bit) >> 1;
        *spent += s.cost;
        syms_.push_back(s);
    }
    ArithEncoder enc_;
    std::vector<Symbol> syms_;
    std::vector<uint8_t> bytes_;
    int limited_ = 0;
};

void expect_values(const Scene &s, const std::array<std::vector<int32_t>, 2> &want,
                   const char *what) {
    for (int ch = 0; ch < s.channels; ++ch)
        for (int i = 0; i < 1024; ++i)
            ASSERT_EQ(s.spec[ch][i], want[ch][i]) << what << " ch " << ch << " pos " << i;
}

// Long-window group 0, coefficients [0, 96): three coding bands with
// cband_si 7, 0 (no planes) and 12, channel 1 with other values.
Scene long_scene(int32_t nch, std::mt19937 &rng) {
    Scene s(nch);
    s.set_band(0, 0, 0, 7);
    s.set_band(0, 0, 1, 0);
    s.set_band(0, 0, 2, 12);
    s.set_band(1, 0, 0, 3);
    s.set_band(1, 0, 1, 9);
    s.set_band(1, 0, 2, 0);
    s.fill(rng, {0, 0, 96});
    s.bring_in({0, 0, 96});
    s.st->ranges[0].spec_start = 0;
    s.st->ranges[0].spec_end = 96;
    s.st->ranges[0].refine_start = 0;
    s.st->ranges[0].refine_end = 96;
    return s;
}

constexpr int32_t kTop = 6;  // msb_plane(12): the highest plane of the scene

TEST(SpectralData, FullBudgetDecodesTheCodedValues) {
    for (int32_t nch : {1, 2}) {
        std::mt19937 rng(11 + nch);
        Scene s = long_scene(nch, rng);
        const Reference ref(s, {Pass{{{0, 0, 96}}, kTop, 1}});
        BitReader r;
        ArithDecoder d;
        ref.start(&r, &d);
        EXPECT_EQ(testing::new_coefficients_walk(s.walk(r, d, nch, 1, 0), 0, kTop, 1, 1 << 20),
                  ref.total_cost());
        expect_values(s, {s.q[0], s.q[1]}, "full");
        for (int ch = 0; ch < nch; ++ch)
            for (int j = 0; j < 96; ++j) {
                const CoefState &c = s.st->coef[j][ch];
                EXPECT_EQ(c.planes_left, 0);
                EXPECT_EQ(c.sign_done, s.q[ch][j] != 0);
                EXPECT_EQ(c.mag_bits, std::abs(s.q[ch][j])) << "mag_bits holds every plane";
            }
        // Band 1 of channel 0 has cband_si 0: never visited.
        for (int j = 32; j < 64; ++j) EXPECT_EQ(s.st->coef[j][0].mag_bits, 0);
    }
}

TEST(SpectralData, StopsAtEveryBudgetAndResumes) {
    for (int32_t nch : {1, 2}) {
        std::mt19937 rng(5 + nch);
        Scene base = long_scene(nch, rng);
        const Reference ref(base, {Pass{{{0, 0, 96}}, kTop, 1}});
        const int32_t total = ref.total_cost();
        ASSERT_GT(total, 100);
        bool split_channels = false;
        for (int32_t budget = 1; budget < total; budget += (nch == 1 ? 1 : 2)) {
            Scene s = base.copy();
            BitReader r;
            ArithDecoder d;
            ref.start(&r, &d);
            const size_t k = ref.prefix_for(budget);
            ASSERT_EQ(testing::new_coefficients_walk(s.walk(r, d, nch, 1, 0), 0, kTop, 1, budget),
                      ref.prefix_cost(k))
                << "budget " << budget;
            expect_values(s, ref.values_after(k), "stop");
            if (nch == 2 && k < ref.symbols().size() && ref.symbols()[k - 1].ch == 0 &&
                ref.symbols()[k].ch == 1)
                split_channels = true;
            // The refinement walk over the same range picks up exactly there.
            const int32_t rest = testing::refinement_walk(s.walk(r, d, nch, 1, 0), 1, 1 << 20);
            ASSERT_EQ(ref.prefix_cost(k) + rest, total) << "budget " << budget;
            expect_values(s, {s.q[0], s.q[1]}, "resumed");
        }
        if (nch == 2) {
            EXPECT_TRUE(split_channels);
        }
    }
}

TEST(SpectralData, SmallRefinementBudgetsAddUpToTheWhole) {
    std::mt19937 rng(77);
    Scene s = long_scene(2, rng);
    const Reference ref(s, {Pass{{{0, 0, 96}}, kTop, 1}});
    BitReader r;
    ArithDecoder d;
    ref.start(&r, &d);
    int32_t used = 0;
    int calls = 0;
    while (used < ref.total_cost()) {
        const int32_t step = testing::refinement_walk(s.walk(r, d, 2, 1, 0), 2, 3 + calls % 5);
        ASSERT_GT(step, 0) << "walk made no progress";
        used += step;
        expect_values(s, ref.values_after(ref.prefix_for(used)), "chunk");
        ++calls;
    }
    EXPECT_EQ(used, ref.total_cost());
    expect_values(s, {s.q[0], s.q[1]}, "chunked");
    EXPECT_EQ(testing::refinement_walk(s.walk(r, d, 2, 1, 0), 2, 50), 0)
        << "nothing left to refine";
}

TEST(SpectralData, SignOfABudgetEndingOnTheFirstOneBitComesFirstNextTime) {
    std::mt19937 rng(21);
    Scene s = long_scene(1, rng);
    const Reference ref(s, {Pass{{{0, 0, 96}}, kTop, 1}});
    const auto &syms = ref.symbols();
    size_t k = 0;  // a first 1 bit that costs at least one bit
    for (size_t i = 0; i + 1 < syms.size() && !k; ++i)
        if (!syms[i].sign && syms[i + 1].sign && syms[i].cost > 0 && i > 20) k = i + 1;
    ASSERT_GT(k, 0u);
    const Symbol &first = syms[k - 1];
    BitReader r;
    ArithDecoder d;
    ref.start(&r, &d);
    testing::new_coefficients_walk(s.walk(r, d, 1, 1, 0), 0, kTop, 1, ref.prefix_cost(k));
    const CoefState &c = s.st->coef[first.pos][0];
    EXPECT_EQ(s.spec[0][first.pos], 1 << (first.plane - 1)) << "positive until the sign";
    EXPECT_EQ(c.mag_bits, 1);
    EXPECT_EQ(c.sign_done, 0);
    EXPECT_EQ(c.planes_left, first.plane);
    // One more bit of budget: the sign is the next symbol decoded.
    testing::refinement_walk(s.walk(r, d, 1, 1, 0), 1, 1);
    EXPECT_EQ(c.sign_done, 1);
    EXPECT_EQ(s.spec[0][first.pos],
              syms[k].bit ? -(1 << (first.plane - 1)) : 1 << (first.plane - 1));
    EXPECT_EQ(c.planes_left, first.plane - 1);
}

TEST(SpectralData, LimitFlagUsesTheBudgetLeft) {
    std::mt19937 rng(8);
    Scene base = long_scene(2, rng);
    int limited = 0;
    for (int32_t budget : {1, 2, 9, 40, 133, 301}) {
        Scene s = base.copy();
        const Reference ref(s, {Pass{{{0, 0, 96}}, kTop, 1}}, budget);
        limited += ref.limited();
        BitReader r;
        ArithDecoder d;
        ref.start(&r, &d);
        const size_t k = ref.prefix_for(budget);
        EXPECT_EQ(testing::new_coefficients_walk(s.walk(r, d, 2, 1, 1), 0, kTop, 1, budget),
                  ref.prefix_cost(k))
            << budget;
        expect_values(s, ref.values_after(k), "limited");
    }
    EXPECT_GT(limited, 3) << "the limit changed some probabilities";
}

TEST(SpectralData, LowestPlaneThenRefinementModes) {
    // Base layer stops at plane 3; mode 1 refines [32, 96) only, mode 2
    // then everything from spec_start.
    std::mt19937 rng(31);
    Scene s = long_scene(1, rng);
    s.st->ranges[0].refine_start = 32;
    const Reference ref(
        s, {Pass{{{0, 0, 96}}, kTop, 3}, Pass{{{0, 32, 96}}, 2, 1}, Pass{{{0, 0, 96}}, 2, 1}});
    BitReader r;
    ArithDecoder d;
    ref.start(&r, &d);
    int32_t used = testing::new_coefficients_walk(s.walk(r, d, 1, 1, 0), 0, kTop, 3, 1 << 20);
    for (int j = 0; j < 96; ++j) {
        const int32_t planes = msb_plane(s.cband_si(0, 0, j));
        EXPECT_EQ(s.st->coef[j][0].planes_left, planes >= 3 ? 2 : planes) << j;
    }
    used += testing::refinement_walk(s.walk(r, d, 1, 1, 0), 1, 1 << 20);
    for (int j = 0; j < 32; ++j) EXPECT_EQ(s.st->coef[j][0].planes_left, 2) << j;
    used += testing::refinement_walk(s.walk(r, d, 1, 1, 0), 2, 1 << 20);
    EXPECT_EQ(used, ref.total_cost());
    expect_values(s, {s.q[0], s.q[1]}, "modes");
}

TEST(SpectralData, ShortWindowGroupsAndUntouchedCoefficients) {
    // Groups of 3 and 5 windows; group 1 starts at window 3 (position 384).
    // A layer brings group 1's [0, 64) (two coding bands), then one walk
    // refines both groups, group 0 before group 1 on every plane.
    std::mt19937 rng(4);
    Scene s(2);
    s.st->window_start[0] = 0;
    s.st->window_start[1] = 3;
    for (int ch = 0; ch < 2; ++ch) {
        s.set_band(ch, 0, 0, 5 + ch);
        s.set_band(ch, 1, 0, 10);
        s.set_band(ch, 1, 1, 4 - 3 * ch);
    }
    const Span g0{0, 0, 32}, g1{1, 0, 64};
    s.fill(rng, g0);
    s.fill(rng, g1);
    s.bring_in(g0);
    // Group 0 was decoded down to plane 2 in an earlier layer: the
    // reference codes that first.
    s.st->ranges[0] = LayerRange{};
    s.st->ranges[0].spec_end = 32;
    s.st->ranges[0].refine_end = 32;
    s.st->ranges[1] = LayerRange{};
    s.st->ranges[1].spec_end = 64;
    s.st->ranges[1].refine_end = 64;
    // Coefficients behind every range carry planes and a marker value.
    for (int ch = 0; ch < 2; ++ch)
        for (int32_t at : {32, 100, 383, 384 + 64, 700, 1023}) {
            s.st->coef[at][ch].planes_left = 5;
            s.spec[ch][at] = 12345;
        }
    const Reference ref(s, {Pass{{g0}, 4, 2}, Pass{{g1}, 5, 1}, Pass{{g0, g1}, 4, 1}});
    BitReader r;
    ArithDecoder d;
    ref.start(&r, &d);
    int32_t used = testing::new_coefficients_walk(s.walk(r, d, 2, 1, 0), 0, 4, 2, 1 << 20);
    s.bring_in(g1);
    used += testing::new_coefficients_walk(s.walk(r, d, 2, 1, 0), 1, 5, 1, 1 << 20);
    used += testing::refinement_walk(s.walk(r, d, 2, 2, 0), 1, 1 << 20);
    EXPECT_EQ(used, ref.total_cost());
    for (int ch = 0; ch < 2; ++ch)
        for (int32_t at : {32, 100, 383, 384 + 64, 700, 1023}) {
            EXPECT_EQ(s.spec[ch][at], 12345) << at;
            EXPECT_EQ(s.st->coef[at][ch].planes_left, 5) << at;
            s.spec[ch][at] = 0;
        }
    expect_values(s, {s.q[0], s.q[1]}, "groups");
    EXPECT_NE(s.spec[0][384 + 40], 0) << "group 1's second band decoded with its own cband_si";
}

TEST(SpectralData, InconsistentStateStaysInsideTheArrays) {
    // No valid stream leads here: ranges past the arrays, window starts out
    // of range, planes above any cband_si, cband_si above 22. The walks
    // must end and touch nothing outside their arrays (the sanitizer build
    // checks the accesses).
    std::mt19937 rng(1);
    std::vector<uint8_t> noise(4096);
    for (auto &b : noise) b = static_cast<uint8_t>(rng());
    for (int round = 0; round < 20; ++round) {
        Scene s(2);
        for (int g = 0; g < 8; ++g) {
            s.st->window_start[g] = static_cast<int32_t>(rng() % 12) - 2;
            s.st->ranges[g].spec_start = static_cast<int32_t>(rng() % 64) - 8;
            s.st->ranges[g].spec_end = static_cast<int32_t>(rng() % 1400);
            s.st->ranges[g].refine_start = static_cast<int32_t>(rng() % 64) - 8;
            s.st->ranges[g].refine_end = static_cast<int32_t>(rng() % 1400);
            for (int ch = 0; ch < 2; ++ch)
                for (int b = 0; b < 32; ++b)
                    s.side->cband_info[ch][g][b] = static_cast<uint16_t>(rng());
        }
        for (auto &c : s.st->coef)
            c[0].planes_left = c[1].planes_left = static_cast<uint8_t>(rng());
        for (auto &qc : s.st->quad)
            for (auto &x : qc)
                x.sig_mask = static_cast<int32_t>(rng() % 40),
                x.plane_bits = static_cast<int32_t>(rng() % 40);
        BitReader r;
        bit_reader_init(&r, noise.data(), noise.size());
        ArithDecoder d;
        const int32_t budget = 3000;
        const int32_t a = testing::new_coefficients_walk(
            s.walk(r, d, 2, 1, round & 1), static_cast<int32_t>(rng() % 10), 40, -3, budget);
        const int32_t b =
            testing::refinement_walk(s.walk(r, d, 2, 12, round & 1), 1 + round % 2, budget);
        EXPECT_GE(a, 0);
        EXPECT_LE(a, budget + 30);
        EXPECT_GE(b, 0);
        EXPECT_LE(b, budget + 30);
    }
}

}  // namespace
}  // namespace kqbsac
