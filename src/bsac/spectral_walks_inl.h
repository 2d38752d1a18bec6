// SPDX-License-Identifier: BSD-2-Clause
// The bit-plane walks of the spectral data as templates: the coefficient
// step (one magnitude bit, and the sign once the coefficient turns
// significant), one plane over a group, and the walks over new coefficients
// of one group and over the refinement of every group. A walk stops exactly
// where its bit budget runs out; the state left in CoefState and
// QuadContext lets a later walk continue from there.
//
// The walks are written once for both directions: a bit coder policy
// supplies each bit of a step, and the walk does everything else (the
// order, the skipping, the contexts, the value and sign updates, the
// stops). The coder has a budget member and two calls, each returning
// cost x 2 + bit:
//   magnitude_bit(prob, ch, pos, p)  the bit of plane p of channel ch's
//                                    coefficient at pos, 0 with probability prob
//   sign_bit(ch, pos)                its sign, 1 for a negative value
// The stream writer's coder (tools/writer, never in the library) encodes
// its target's bits that way; the decoding Walk below takes each bit from
// walk_decode_bit instead (overloads of the step's bit calls).
//
// The channel count and the limit flag are fixed per call, so each
// combination is its own instance of one template and the step is inlined
// into its loops. The walks skip quads that have nothing left on a plane
// (BsacState::quad_planes).
//
// The decoding Walk's binary decode and the probability look-up of the step
// go through walk_decode_bit and walk_magnitude_probability: the portable
// code below, or the x86-64-v3 assembly of x86/walk_decode_v3_inl.h where
// the including file defines KQ_WALK_DECODE_V3.
//
// Included only by the files that compile the walks for one instruction-set
// level each (spectral_data.cpp for the baseline, x86/spectral_data_v3.cpp
// for x86-64-v3) and by the stream writer for its coder; everything here
// has internal linkage, so each of them gets its own copy, inlined into its
// entry points.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "bitstream/bit_reader.h"
#include "bsac/arith_decoder.h"
#include "bsac/bsac_state.h"
#include "bsac/spectral_data.h"
#include "bsac/spectral_models.h"
#include "common/inline.h"
#include "common/side_info.h"

namespace kqbsac {
namespace {

// Planes of the largest cband_si: no coefficient has more.
constexpr int32_t kMaxPlanes = msb_plane(22);

// The decoder and budget of one walk, with the bit cache of its reader:
// the walk copies them into locals so that they stay in registers, and
// only a refill of the cache goes through the reader itself.
struct CachedBits {
    uint64_t cache;
    int32_t cache_bits;
};

// Hands the cache back to the reader, refills it there and takes it again.
// Kept out of line: it runs once per 32 or more bits.
__attribute__((noinline)) inline CachedBits refill_cached(BitReader *r, CachedBits c) {
    r->cache = c.cache;
    r->cache_bits = c.cache_bits;
    bit_reader_refill(*r);
    return CachedBits{r->cache, r->cache_bits};
}

// The decoding bit coder of the walks: each bit comes from the arithmetic
// decoder, which takes its bits from the cache.
struct Walk {
    BitReader *reader;
    CachedBits bits;
    ArithDecoder d;
    int32_t budget;

    KQ_ALWAYS_INLINE uint32_t take(int n) {
        if (bits.cache_bits < n) bits = refill_cached(reader, bits);
        return detail::take_cached_bits(bits.cache, bits.cache_bits, n);
    }
};

// Starts a walk on the reader and decoder of a call; finish_walk gives
// them back.
inline Walk start_walk(BitReader &r, const ArithDecoder &d, int32_t budget) {
    return Walk{&r, CachedBits{r.cache, r.cache_bits}, d, budget};
}

inline void finish_walk(const Walk &w, BitReader &r, ArithDecoder &d) {
    r.cache = w.bits.cache;
    r.cache_bits = w.bits.cache_bits;
    d = w.d;
}

}  // namespace
}  // namespace kqbsac

#if defined(KQ_WALK_DECODE_V3)
#include "bsac/x86/walk_decode_v3_inl.h"
#else
namespace kqbsac {
namespace {
// One binary decode with probability p from the walk's decoder and bit
// cache, its cost taken from the budget. Returns the symbol.
KQ_ALWAYS_INLINE int32_t walk_decode_bit(Walk &w, int32_t p) {
    const int32_t res = detail::arith_decode_bit_from(p, w, w.d);
    w.budget -= res >> 1;
    return res & 1;
}

template <bool kLimit>
KQ_ALWAYS_INLINE int32_t walk_magnitude_probability(const PlaneModel &pm, int32_t h, int32_t c,
                                                    int32_t n) {
    return magnitude_probability<kLimit>(pm, h, c, n);
}
}  // namespace
}  // namespace kqbsac
#endif

namespace kqbsac {
namespace {

// A step's bits from its coder, the cost charged to the coder's budget; the
// decoding Walk takes them from walk_decode_bit.
template <class Coder>
KQ_ALWAYS_INLINE int32_t step_magnitude_bit(Coder &w, int32_t prob, int32_t ch, int32_t pos,
                                            int32_t p) {
    const int32_t res = w.magnitude_bit(prob, ch, pos, p);
    w.budget -= res >> 1;
    return res & 1;
}
template <class Coder>
KQ_ALWAYS_INLINE int32_t step_sign_bit(Coder &w, int32_t ch, int32_t pos) {
    const int32_t res = w.sign_bit(ch, pos);
    w.budget -= res >> 1;
    return res & 1;
}
KQ_ALWAYS_INLINE int32_t step_magnitude_bit(Walk &w, int32_t prob, int32_t, int32_t, int32_t) {
    return walk_decode_bit(w, prob);
}
KQ_ALWAYS_INLINE int32_t step_sign_bit(Walk &w, int32_t, int32_t) {
    return walk_decode_bit(w, kProbabilityHalf);
}

// One coefficient of one channel on plane p, with pm the probability model
// of its coding band on this plane, k its place in its quad and sig, bits
// the quad's context (held in registers while the walk is in the quad);
// ch and pos name the coefficient for the bit coder. Returns true when the
// walk must stop.
template <bool kLimit, class Coder>
KQ_ALWAYS_INLINE bool coefficient_step(Coder &w, CoefState &cs, int32_t &sig, int32_t &bits,
                                       int32_t &value, int32_t k, const PlaneModel &pm, int32_t p,
                                       int32_t ch, int32_t pos) {
    uint32_t mag = cs.mag_bits;
    const bool sign_done = cs.sign_done != 0;
    if (mag == 0 || sign_done) {
        if (k == 0) {
            sig |= bits;
            bits = 0;
        }
        const int32_t prob = walk_magnitude_probability<kLimit>(
            pm, static_cast<int32_t>(mag), sig * 32 + k * 8 + bits,
            kLimit ? w.budget : kNoProbabilityLimit);
        const int32_t bit = step_magnitude_bit(w, prob, ch, pos, p);
        // Add 2^(p-1) to the magnitude, away from zero: negate, add, negate
        // back for a negative value.
        const int32_t neg = value >> 31;
        value += ((bit << (p - 1)) ^ neg) - neg;
        // At most the four bits of one quad on one plane.
        bits = ((bits << 1) | bit) & 15;
        mag = (mag << 1) | static_cast<uint32_t>(bit);
        if (mag == 0 || sign_done) {
            cs.mag_bits = static_cast<uint16_t>(mag);
            --cs.planes_left;
            return w.budget <= 0;
        }
        cs.mag_bits = static_cast<uint16_t>(mag);
    }
    // A budget used up by the first 1 bit leaves the sign for the next walk
    // that reaches this plane; planes_left stays as it is.
    if (w.budget <= 0) return true;
    value = step_sign_bit(w, ch, pos) ? -value : value;
    cs.sign_done = 1;
    --cs.planes_left;
    return w.budget <= 0;
}

// Coefficients [start, end) of a group, clipped to the arrays.
struct GroupSpan {
    int32_t base;  // position of the group's coefficient 0 (w_g x 128)
    int32_t start;
    int32_t end;
};

GroupSpan group_span(const BsacState &st, int32_t g, int32_t start, int32_t end) {
    const int32_t w = st.window_start[g];
    if (w < 0 || w >= kShortWindows) return GroupSpan{0, 0, 0};
    GroupSpan s{w * kShortLen, start < 0 ? 0 : start, end};
    const int32_t room = kFrameLen - s.base;
    if (s.end > room) s.end = room;
    return s;
}

// Quads [first, end) of positions that a span touches.
struct QuadSpan {
    int32_t first;
    int32_t end;
};

QuadSpan quad_span(const GroupSpan &s) {
    if (s.end <= s.start) return QuadSpan{0, 0};
    return QuadSpan{(s.base + s.start) >> 2, (s.base + s.end + 3) >> 2};
}

// The bound of st.quad_planes for quad q, from the coefficients themselves.
template <int kChannels>
inline uint8_t quad_planes_of(const BsacState &st, int32_t q) {
    int32_t m = 0;
    for (int32_t i = 0; i < 4; ++i)
        for (int ch = 0; ch < kChannels; ++ch)
            m = std::max<int32_t>(m, st.coef[q * 4 + i][ch].planes_left);
    return static_cast<uint8_t>(std::min(m, kMaxPlanes + 1));
}

// Makes the quad bounds of a span exact when the driver does not keep them,
// and returns the highest bound of the span.
template <int kChannels>
int32_t span_top_plane(BsacState &st, const QuadSpan &qs) {
    if (!st.quad_planes_kept)
        for (int32_t q = qs.first; q < qs.end; ++q)
            st.quad_planes[q] = quad_planes_of<kChannels>(st, q);
    uint8_t top = 0;
    for (int32_t q = qs.first; q < qs.end; ++q) top = std::max(top, st.quad_planes[q]);
    return top;
}

// True when one of the eight bounds at b reaches plane p (1..16). The bounds
// are at most 16, so adding 128 - p to each byte carries into its top bit
// exactly when it is at least p, and never into the next byte.
inline bool any_quad_reaches(const uint8_t *b, int32_t p) {
    uint64_t x;
    std::memcpy(&x, b, sizeof x);
    const uint64_t add = 0x0101010101010101ull * static_cast<uint64_t>(128 - p);
    return ((x + add) & 0x8080808080808080ull) != 0;
}

// One plane over the coefficients of a group, every channel of a
// coefficient before the next coefficient. Coefficients with planes_left
// below p are not visited (a visit would do nothing): the walk skips every
// quad whose bound is below p, eight quads at a time where it can, and
// brings a visited quad's bound down to its new exact value. The bit coder
// (for decoding: the decoder, the reader's bit cache and the budget) is
// copied into locals for the walk, and a quad's context into registers
// while the walk is in it.
// Returns true on a stop.
template <int kChannels, bool kLimit, class Coder>
KQ_ALWAYS_INLINE bool walk_plane(Coder &walk, BsacState *st, const SideInfo &side,
                                 int32_t *const spectrum[kMaxChannels], int32_t g,
                                 const GroupSpan &s, int32_t p) {
    const QuadSpan qs = quad_span(s);
    uint8_t *const bound = st->quad_planes;
    Coder w = walk;
    bool stop = false;
    // The band models of the last coding band visited: a band spans eight
    // quads, and the look-up (cband_si, model row, plane column) would cost
    // more per quad than the decodes of a quad's coefficients share of it.
    int32_t pm_band = -1;
    PlaneModel pm0{}, pm1{};
    for (int32_t q = qs.first; q < qs.end && !stop;) {
        if (q + 8 <= qs.end && !any_quad_reaches(bound + q, p)) {
            q += 8;
            continue;
        }
        if (bound[q] < p) {
            ++q;
            continue;
        }
        const int32_t j_first = std::max(s.start, q * 4 - s.base);
        const int32_t j_end = std::min(s.end, q * 4 + 4 - s.base);
        // The quad's context and band model of each channel, as scalars so
        // that they stay in registers.
        const int32_t band = j_first >> 5;
        if (band != pm_band) {
            pm_band = band;
            pm0 = plane_model(side.cband_info[0][g][band] >> 8, p);
            pm1 = plane_model(side.cband_info[kChannels - 1][g][band] >> 8, p);
        }
        int32_t sig0 = st->quad[0][q].sig_mask, bits0 = st->quad[0][q].plane_bits;
        int32_t sig1 = 0, bits1 = 0;
        if constexpr (kChannels == 2) {
            sig1 = st->quad[1][q].sig_mask;
            bits1 = st->quad[1][q].plane_bits;
        }
        int32_t *const spec0 = spectrum[0];
        int32_t *const spec1 = spectrum[kChannels - 1];
        // Coefficient j of the group, every channel; true on a stop.
        auto visit = [&](int32_t j, int32_t k) __attribute__((always_inline)) {
            const int32_t pos = s.base + j;
            CoefState &c0 = st->coef[pos][0];
            if (c0.planes_left >= p &&
                coefficient_step<kLimit>(w, c0, sig0, bits0, spec0[pos], k, pm0, p, 0, pos))
                return true;
            if constexpr (kChannels == 2) {
                CoefState &c1 = st->coef[pos][1];
                if (c1.planes_left >= p &&
                    coefficient_step<kLimit>(w, c1, sig1, bits1, spec1[pos], k, pm1, p, 1, pos))
                    return true;
            }
            return false;
        };
        for (int32_t j = j_first; j < j_end && !stop; ++j) stop = visit(j, j & 3);
        st->quad[0][q].sig_mask = sig0;
        st->quad[0][q].plane_bits = bits0;
        if constexpr (kChannels == 2) {
            st->quad[1][q].sig_mask = sig1;
            st->quad[1][q].plane_bits = bits1;
        }
        // A quad bounded by p holds nothing above it; walked whole to its
        // end, every coefficient of it that stood on plane p has left it,
        // so its bound is p - 1. A quad cut by the span's ends has
        // coefficients the walk did not visit, and a higher bound (loose, or
        // a walk that starts below a coefficient's planes) proves nothing.
        if (!stop)
            bound[q] = bound[q] == p && j_end - j_first == 4 ? static_cast<uint8_t>(p - 1)
                                                             : quad_planes_of<kChannels>(*st, q);
        ++q;
    }
    walk = w;
    return stop;
}

template <int kChannels, bool kLimit, class Coder>
KQ_ALWAYS_INLINE void decode_new(Coder &w, BsacState *st, const SideInfo &side,
                                 int32_t *const spectrum[kMaxChannels], int32_t g, int32_t top,
                                 int32_t lowest) {
    const LayerRange &range = st->ranges[g];
    const GroupSpan s = group_span(*st, g, range.spec_start, range.spec_end);
    // The caller gives the top plane; the bounds only need making exact
    // when the driver does not keep them.
    if (!st->quad_planes_kept) span_top_plane<kChannels>(*st, quad_span(s));
    for (int32_t p = top; p >= lowest; --p)
        if (walk_plane<kChannels, kLimit>(w, st, side, spectrum, g, s, p)) return;
}

template <int kChannels, bool kLimit, class Coder>
KQ_ALWAYS_INLINE void refine(Coder &w, BsacState *st, const SideInfo &side,
                             int32_t *const spectrum[kMaxChannels], int32_t groups, int32_t mode) {
    GroupSpan spans[kMaxWindowGroups];
    int32_t top = 0;
    for (int32_t g = 0; g < groups; ++g) {
        const LayerRange &range = st->ranges[g];
        spans[g] =
            group_span(*st, g, mode == 1 ? range.refine_start : range.spec_start, range.refine_end);
        top = std::max(top, span_top_plane<kChannels>(*st, quad_span(spans[g])));
    }
    if (top > kMaxPlanes) top = kMaxPlanes;
    for (int32_t p = top; p >= 1; --p)
        for (int32_t g = 0; g < groups; ++g)
            if (walk_plane<kChannels, kLimit>(w, st, side, spectrum, g, spans[g], p)) return;
}

// The walks for the channel count and limit flag of a call, compiled once
// for the baseline and once for x86-64-v3 processors.
template <class Coder>
KQ_ALWAYS_INLINE void decode_new_any(Coder &w, BsacState *st, const SideInfo &side,
                                     int32_t *const spectrum[kMaxChannels], int32_t channels,
                                     int32_t g, int32_t top, int32_t lowest, int32_t limit_flag) {
    if (channels == 2) {
        if (limit_flag)
            decode_new<2, true>(w, st, side, spectrum, g, top, lowest);
        else
            decode_new<2, false>(w, st, side, spectrum, g, top, lowest);
    } else {
        if (limit_flag)
            decode_new<1, true>(w, st, side, spectrum, g, top, lowest);
        else
            decode_new<1, false>(w, st, side, spectrum, g, top, lowest);
    }
}

template <class Coder>
KQ_ALWAYS_INLINE void refine_any(Coder &w, BsacState *st, const SideInfo &side,
                                 int32_t *const spectrum[kMaxChannels], int32_t channels,
                                 int32_t groups, int32_t mode, int32_t limit_flag) {
    if (channels == 2) {
        if (limit_flag)
            refine<2, true>(w, st, side, spectrum, groups, mode);
        else
            refine<2, false>(w, st, side, spectrum, groups, mode);
    } else {
        if (limit_flag)
            refine<1, true>(w, st, side, spectrum, groups, mode);
        else
            refine<1, false>(w, st, side, spectrum, groups, mode);
    }
}
// The kernel of decode_new_coefficients for the instruction-set level of
// the caller; the arguments are already checked.
KQ_ALWAYS_INLINE int32_t decode_new_kernel(const WalkContext *c, int32_t g, int32_t top,
                                           int32_t lowest, int32_t budget) {
    Walk w = start_walk(*c->reader, *c->arith, budget);
    decode_new_any(w, c->st, *c->side, c->spectrum, c->channels, g, top, lowest, c->limit);
    finish_walk(w, *c->reader, *c->arith);
    return budget - w.budget;
}

// The kernel of refine_coefficients, likewise.
KQ_ALWAYS_INLINE int32_t refine_kernel(const WalkContext *c, int32_t groups, int32_t mode,
                                       int32_t budget) {
    Walk w = start_walk(*c->reader, *c->arith, budget);
    refine_any(w, c->st, *c->side, c->spectrum, c->channels, groups, mode, c->limit);
    finish_walk(w, *c->reader, *c->arith);
    return budget - w.budget;
}

}  // namespace
}  // namespace kqbsac
