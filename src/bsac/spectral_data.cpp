// Bit-sliced spectral data: the coefficient step (one magnitude bit, and the
// sign once the coefficient turns significant) and the two plane-by-plane
// walks over it, new coefficients of one group and refinement of every
// group. A walk stops exactly where its bit budget runs out; the state left
// in CoefState and QuadContext lets a later walk continue from there.
//
// The channel count and the limit flag are fixed per call, so each
// combination is its own instance of one template and the step is inlined
// into its loops.
#include "bsac/spectral_data.h"

#include "bsac/arith_decoder.h"
#include "bsac/side_info_decoder.h"
#include "bsac/spectral_models.h"
#include "tables/band_tables.h"

namespace kqbsac {

namespace {

constexpr int32_t kMaxGroups = 8;
// Planes of the largest cband_si: no coefficient has more.
constexpr int32_t kMaxPlanes = msb_plane(22);
// Limit handed to the probabilities when the budget does not limit them.
constexpr int32_t kNoLimit = 100;

// The decoder, reader and budget of one walk, kept local so that they stay
// in registers across the loop; written back when the walk ends.
struct Walk {
    BitReader r;
    ArithDecoder d;
    int32_t budget;
};

// One coefficient of one channel on plane p; m is the cband_si of its coding
// band, k its place in its quad. Returns true when the walk must stop.
template <bool kLimit>
inline bool coefficient_step(Walk &w, CoefState &cs, QuadContext &q, int32_t &value, int32_t k,
                             int32_t m, int32_t p) {
    if (cs.planes_left < p) return false;
    if (cs.mag_bits == 0 || cs.sign_done) {
        if (k == 0) {
            q.sig_mask |= q.plane_bits;
            q.plane_bits = 0;
        }
        const int32_t n = kLimit ? w.budget : kNoLimit;
        const int32_t prob =
            cs.mag_bits ? refinement_probability(m, p, cs.mag_bits, n)
                        : significance_probability(m, p, q.sig_mask * 32 + k * 8 + q.plane_bits, n);
        const int32_t res = arith_decode_bit(prob, w.r, w.d);
        w.budget -= res >> 1;
        const int32_t bit = res & 1;
        const int32_t add = bit << (p - 1);
        value += value < 0 ? -add : add;
        // At most the four bits of one quad on one plane.
        q.plane_bits = ((q.plane_bits << 1) | bit) & 15;
        cs.mag_bits = static_cast<uint16_t>((cs.mag_bits << 1) | bit);
    }
    if (cs.mag_bits != 0 && !cs.sign_done) {
        // A budget used up by the first 1 bit leaves the sign for the next
        // walk that reaches this plane; planes_left stays as it is.
        if (w.budget <= 0) return true;
        const int32_t res = arith_decode_bit(8192, w.r, w.d);
        w.budget -= res >> 1;
        if (res & 1) value = -value;
        cs.sign_done = 1;
    }
    --cs.planes_left;
    return w.budget <= 0;
}

// Coefficients [start, end) of a group, clipped to the arrays.
struct GroupSpan {
    int32_t base;   // position of the group's coefficient 0 (w_g x 128)
    int32_t start;
    int32_t end;
};

GroupSpan group_span(const BsacState &st, int32_t g, int32_t start, int32_t end) {
    const int32_t w = st.window_start[g];
    if (w < 0 || w >= kMaxGroups) return GroupSpan{0, 0, 0};
    GroupSpan s{w * kShortLen, start < 0 ? 0 : start, end};
    const int32_t room = kFrameLen - s.base;
    if (s.end > room) s.end = room;
    return s;
}

// One plane over the coefficients of a group, every channel of a
// coefficient before the next coefficient. Returns true on a stop.
template <int kChannels, bool kLimit>
inline bool walk_plane(Walk &w, BsacState *st, const SideInfo &side,
                       int32_t *const spectrum[2], int32_t g, const GroupSpan &s, int32_t p) {
    for (int32_t j = s.start; j < s.end; ++j) {
        const int32_t pos = s.base + j;
        const int32_t k = j & 3;
        for (int ch = 0; ch < kChannels; ++ch) {
            const int32_t m = side.cband_info[ch][g][j >> 5] >> 8;
            if (coefficient_step<kLimit>(w, st->coef[pos][ch], st->quad[ch][pos >> 2],
                                         spectrum[ch][pos], k, m, p))
                return true;
        }
    }
    return false;
}

template <int kChannels, bool kLimit>
void decode_new(Walk &w, BsacState *st, const SideInfo &side, int32_t *const spectrum[2],
                   int32_t g, int32_t top, int32_t lowest) {
    const LayerRange &range = st->ranges[g];
    const GroupSpan s = group_span(*st, g, range.spec_start, range.spec_end);
    for (int32_t p = top; p >= lowest; --p)
        if (walk_plane<kChannels, kLimit>(w, st, side, spectrum, g, s, p)) return;
}

template <int kChannels, bool kLimit>
void refine(Walk &w, BsacState *st, const SideInfo &side, int32_t *const spectrum[2],
            int32_t groups, int32_t mode) {
    GroupSpan spans[kMaxGroups];
    int32_t top = 0;
    for (int32_t g = 0; g < groups; ++g) {
        const LayerRange &range = st->ranges[g];
        spans[g] = group_span(*st, g, mode == 1 ? range.refine_start : range.spec_start,
                              range.refine_end);
        for (int32_t j = spans[g].start; j < spans[g].end; ++j)
            for (int ch = 0; ch < kChannels; ++ch) {
                const int32_t left = st->coef[spans[g].base + j][ch].planes_left;
                top = left > top ? left : top;
            }
    }
    if (top > kMaxPlanes) top = kMaxPlanes;
    for (int32_t p = top; p >= 1; --p)
        for (int32_t g = 0; g < groups; ++g)
            if (walk_plane<kChannels, kLimit>(w, st, side, spectrum, g, spans[g], p)) return;
}

}  // namespace

int32_t decode_new_coefficients(BitReader &r, ArithDecoder &d, BsacState *st,
                                const SideInfo &side, int32_t *const spectrum[2],
                                int32_t channels, int32_t g, int32_t top_plane,
                                int32_t lowest_plane, int32_t budget, int32_t limit_flag) {
    if (g < 0 || g >= kMaxGroups) return 0;
    if (top_plane > kMaxPlanes) top_plane = kMaxPlanes;
    if (lowest_plane < 1) lowest_plane = 1;
    if (top_plane < lowest_plane || budget <= 0) return 0;
    Walk w{r, d, budget};
    if (channels == 2) {
        if (limit_flag) decode_new<2, true>(w, st, side, spectrum, g, top_plane, lowest_plane);
        else decode_new<2, false>(w, st, side, spectrum, g, top_plane, lowest_plane);
    } else {
        if (limit_flag) decode_new<1, true>(w, st, side, spectrum, g, top_plane, lowest_plane);
        else decode_new<1, false>(w, st, side, spectrum, g, top_plane, lowest_plane);
    }
    r = w.r;
    d = w.d;
    return budget - w.budget;
}

int32_t refine_coefficients(BitReader &r, ArithDecoder &d, BsacState *st, const SideInfo &side,
                            int32_t *const spectrum[2], int32_t channels,
                            int32_t num_window_groups, int32_t mode, int32_t budget,
                            int32_t limit_flag) {
    if (budget <= 0) return 0;
    const int32_t groups = num_window_groups < 0 ? 0
                           : num_window_groups > kMaxGroups ? kMaxGroups
                                                            : num_window_groups;
    Walk w{r, d, budget};
    if (channels == 2) {
        if (limit_flag) refine<2, true>(w, st, side, spectrum, groups, mode);
        else refine<2, false>(w, st, side, spectrum, groups, mode);
    } else {
        if (limit_flag) refine<1, true>(w, st, side, spectrum, groups, mode);
        else refine<1, false>(w, st, side, spectrum, groups, mode);
    }
    r = w.r;
    d = w.d;
    return budget - w.budget;
}

}  // namespace kqbsac
