// SPDX-License-Identifier: BSD-2-Clause
// Temporal noise shaping, decoder side: each transmitted filter becomes the
// coefficients of an all-pole filter (quantised reflection coefficients from
// a table, then a fixed-point step-up recursion into Q20 LPC coefficients),
// which runs in place over the filter's coefficient range, upwards or
// downwards. Each output is the exact 64-bit sum of the input times 2^20 and
// the taps, shifted back and saturated to 32 bits.
#include "frame/tns_filter.h"

#include "common/fixed_point.h"
#include "tables/tns_tables.h"

namespace kqbsac {

namespace {

constexpr int kMaxOrder = 12;

inline int32_t clamp_to(int32_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// Negated LPC polynomial (without its leading 1) in Q20 from the indices.
// The reflection coefficients stay below 1 in magnitude, so the sum of the
// magnitudes of the result stays below 2^12 (in Q20 below 2^32): the filter
// sum below cannot leave 64 bits.
void step_up(const int16_t *index, int32_t order, const int32_t *table, int32_t *a) {
    int32_t t[kMaxOrder];
    for (int32_t i = 0; i < order; ++i) {
        const int32_t k = table[index[i] & 15];
        for (int32_t j = 0; j < i; ++j) t[j] = a[j] - 2 * hi(k, a[i - 1 - j]);
        for (int32_t j = 0; j < i; ++j) a[j] = t[j];
        a[i] = k >> 11;
    }
}

// y[n] = x[n] + sum a[m] y[n-1-m], over n coefficients starting at x[first]
// and stepping by step (+1 upwards, -1 downwards).
inline void all_pole(int32_t *x, int32_t first, int32_t n, int32_t step, const int32_t *a,
                     int32_t order) {
    int32_t s[kMaxOrder] = {};
    int32_t p = first;
    for (int32_t k = 0; k < n; ++k, p += step) {
        int64_t acc = static_cast<int64_t>(x[p]) * (int64_t{1} << 20);
        for (int32_t m = 0; m < order; ++m) acc += static_cast<int64_t>(a[m]) * s[m];
        for (int32_t m = order - 1; m > 0; --m) s[m] = s[m - 1];
        const int32_t y = sat32(acc >> 20);
        s[0] = y;
        x[p] = y;
    }
}

}  // namespace

void apply_tns(int32_t window_sequence, int32_t max_sfb, int32_t *spectrum,
               const TnsChannelData &tns, const BandTables &bands) {
    const bool is_short = window_sequence == EIGHT_SHORT_SEQUENCE;
    const int16_t *offset = is_short ? bands.swb_offset_short : bands.swb_offset_long;
    if (offset == nullptr) return;
    const int32_t sf_index = clamp_to(bands.sf_index, 0, 11);
    const int32_t num_swb = is_short ? bands.num_swb_short : bands.num_swb_long;
    int32_t top = is_short ? tns_max_bands_short[sf_index] : tns_max_bands_long[sf_index];
    top = clamp_to(top < max_sfb ? top : max_sfb, 0, num_swb);
    const int32_t max_order = tns_max_order[window_sequence & 3];
    const int32_t windows = is_short ? 8 : 1;
    for (int32_t w = 0; w < windows; ++w) {
        const TnsWindow &win = tns.windows[w];
        const int32_t *table = tns_coef_q31[win.coef_bits == 3 ? 0 : 1];
        const int32_t n_filt = clamp_to(win.n_filt, 0, 3);
        int32_t *x = spectrum + kShortLen * w;
        for (int32_t f = 0; f < n_filt; ++f) {
            const TnsFilter &filt = win.filters[f];
            const int32_t order = filt.order < max_order ? filt.order : max_order;
            if (order <= 0) continue;
            const int32_t start = offset[clamp_to(filt.start_band, 0, top)];
            const int32_t end = offset[clamp_to(filt.end_band, 0, top)];
            if (end - start <= 0) continue;
            int32_t a[kMaxOrder];
            step_up(filt.coef, order, table, a);
            if (filt.direction != 0) {
                all_pole(x, end - 1, end - start, -1, a, order);
            } else {
                all_pole(x, start, end - start, 1, a, order);
            }
        }
    }
}

}  // namespace kqbsac
