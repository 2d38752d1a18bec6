// SPDX-License-Identifier: BSD-2-Clause
// The bit-plane walks of the spectral data: the coefficient step (one
// magnitude bit, and the sign once the coefficient turns significant), one
// plane over a group, and the walks over the new coefficients of one group
// and over the refinement of every group. A walk stops exactly where its
// bit budget runs out; the state left in CoefState and QuadContext lets a
// later walk continue from there.
//
// The walks are written once for both directions and every instruction-set
// level: a bit coder (bit_coder.h) supplies each bit of a step and the
// probability look-up, and the walk does everything else (the order, the
// skipping, the contexts, the value and sign updates, the stops). The layer
// engine (layer_engine.h) runs them.
//
// The channel count and the limit flag are fixed per instance, so the step
// is inlined into its loops. The walks skip quads that have nothing left on
// a plane (BsacState::quad_planes).
//
// Everything here has internal linkage: each file that compiles the walks
// for one instruction-set level (bsac/layer_kernels.cpp,
// bsac/x86/layer_kernels_v3.cpp) and the stream writer get their own copy,
// inlined into their entry points.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "bsac/bit_coder.h"
#include "bsac/bsac_state.h"
#include "bsac/layer_frame.h"
#include "bsac/spectral_models.h"
#include "common/inline.h"
#include "common/side_info.h"

namespace kqbsac {

// Planes of the largest cband_si: no coefficient has more.
inline constexpr int32_t kMaxPlanes = msb_plane(22);

namespace {

// The sign of a coefficient that has just turned significant (or owes its
// sign from an earlier walk), which ends its visit on this plane. Returns
// true when the walk must stop.
template <BitCoder Coder>
KQ_ALWAYS_INLINE bool sign_step(Coder &w, CoefState &cs, int32_t &value, int32_t ch, int32_t pos) {
    value = w.sign_bit(ch, pos) ? -value : value;
    cs.sign_done = 1;
    --cs.planes_left;
    return w.budget <= 0;
}

// One coefficient of one channel on plane p, with pm the probability model
// of its coding band on this plane, k its place in its quad and sig, bits
// the quad's context (held in registers while the walk is in the quad);
// ch and pos name the coefficient for the bit coder. Returns true when the
// walk must stop.
//
// Ten parameters: the step is always inlined into the quad loop of
// walk_plane, whose locals (the quad's context, the band model, the value)
// it reads and writes in registers; a record of them would go through
// memory on every bit.
template <bool kLimit, BitCoder Coder>
KQ_ALWAYS_INLINE bool coefficient_step(Coder &w, CoefState &cs, int32_t &sig, int32_t &bits,
                                       int32_t &value, int32_t k, const PlaneModel &pm, int32_t p,
                                       int32_t ch, int32_t pos) {
    const uint32_t mag = cs.mag_bits;
    // A coefficient that turned significant on its last 1 bit as a budget
    // ran out owes its sign before any more of its bits. Rare, so the sign
    // flag is read here and after a 1 bit only, never held across a decode.
    if (mag != 0 && cs.sign_done == 0) [[unlikely]] {
        if (w.budget <= 0) return true;
        return sign_step(w, cs, value, ch, pos);
    }
    if (k == 0) {
        sig |= bits;
        bits = 0;
    }
    const int32_t prob = Coder::template magnitude_probability<kLimit>(
        pm, static_cast<int32_t>(mag), sig * 32 + k * 8 + bits,
        kLimit ? w.budget : kNoProbabilityLimit);
    const int32_t bit = w.magnitude_bit(prob, ch, pos, p);
    // Add 2^(p-1) to the magnitude, away from zero: negate, add, negate
    // back for a negative value.
    const int32_t neg = value >> 31;
    value += ((bit << (p - 1)) ^ neg) - neg;
    // At most the four bits of one quad on one plane.
    bits = ((bits << 1) | bit) & 15;
    const uint32_t next = (mag << 1) | static_cast<uint32_t>(bit);
    cs.mag_bits = static_cast<uint16_t>(next);
    // next is 1 only for the first 1 bit of a coefficient: its sign follows.
    if (next != 1 || cs.sign_done != 0) {
        --cs.planes_left;
        return w.budget <= 0;
    }
    // A budget used up by the first 1 bit leaves the sign for the next walk
    // that reaches this plane; planes_left stays as it is.
    if (w.budget <= 0) return true;
    return sign_step(w, cs, value, ch, pos);
}

// Coefficients [start, end) of a group, clipped to the arrays.
struct GroupSpan {
    int32_t base;  // position of the group's coefficient 0 (w_g x 128)
    int32_t start;
    int32_t end;
};

inline GroupSpan group_span(const BsacState &st, int32_t g, int32_t start, int32_t end) {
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

inline QuadSpan quad_span(const GroupSpan &s) {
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

// True when one of the eight bounds at `bounds` reaches plane p (1..16). The bounds
// are at most 16, so adding 128 - p to each byte carries into its top bit
// exactly when it is at least p, and never into the next byte.
inline bool any_quad_reaches(const uint8_t *bounds, int32_t p) {
    uint64_t x;
    std::memcpy(&x, bounds, sizeof x);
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
template <int kChannels, bool kLimit, BitCoder Coder>
KQ_ALWAYS_INLINE bool walk_plane(Coder &walk, const LayerFrame &f, int32_t g, const GroupSpan &s,
                                 int32_t p) {
    BsacState *const st = f.st;
    const SideInfo &side = *f.side;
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
        int32_t *const spec0 = f.spectrum[0];
        int32_t *const spec1 = f.spectrum[kChannels - 1];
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

// The new coefficients of group g, [ranges[g].spec_start,
// ranges[g].spec_end), on planes top down to lowest (kMaxPlanes >= top >=
// lowest >= 1).
template <int kChannels, bool kLimit, BitCoder Coder>
KQ_ALWAYS_INLINE void walk_new_coefficients(Coder &w, const LayerFrame &f, int32_t g, int32_t top,
                                            int32_t lowest) {
    BsacState &st = *f.st;
    const LayerRange &range = st.ranges[g];
    const GroupSpan s = group_span(st, g, range.spec_start, range.spec_end);
    // The caller gives the top plane; the bounds only need making exact
    // when the driver does not keep them.
    if (!st.quad_planes_kept) span_top_plane<kChannels>(st, quad_span(s));
    for (int32_t p = top; p >= lowest; --p)
        if (walk_plane<kChannels, kLimit>(w, f, g, s, p)) return;
}

// The refinement of the first `groups` groups: every group's
// [refine_start, refine_end) (mode 1) or [spec_start, refine_end) (mode
// 2), planes from the highest planes_left down to 1, every group on a
// plane before the next plane.
template <int kChannels, bool kLimit, BitCoder Coder>
KQ_ALWAYS_INLINE void walk_refinement(Coder &w, const LayerFrame &f, int32_t groups, int32_t mode) {
    BsacState &st = *f.st;
    GroupSpan spans[kMaxWindowGroups];
    int32_t top = 0;
    for (int32_t g = 0; g < groups; ++g) {
        const LayerRange &range = st.ranges[g];
        spans[g] =
            group_span(st, g, mode == 1 ? range.refine_start : range.spec_start, range.refine_end);
        top = std::max(top, span_top_plane<kChannels>(st, quad_span(spans[g])));
    }
    if (top > kMaxPlanes) top = kMaxPlanes;
    for (int32_t p = top; p >= 1; --p)
        for (int32_t g = 0; g < groups; ++g)
            if (walk_plane<kChannels, kLimit>(w, f, g, spans[g], p)) return;
}

}  // namespace
}  // namespace kqbsac
