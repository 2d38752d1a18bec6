// SPDX-License-Identifier: BSD-2-Clause
// Encoder-side temporal noise shaping (see tns_analysis.h).
#include "writer/tns_analysis.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "tables/tns_tables.h"

namespace kqbsac::writer {

namespace {

// Finds a linear predictor along one window's frequency lines and replaces them by its prediction
// errors. tns_analyse_window() derives reflection coefficients from the autocorrelation, quantises
// them into *win, then calls tns_filter_window(), which rebuilds the predictor from those indices
// alone. The spectrum is not written until every test has passed. kMaxOrder sizes the work arrays,
// so both functions cap the order with it.
constexpr int kMaxOrder = 12;

// Index of a reflection coefficient on the arcsine scale of b-bit indices
// (positive and negative values have scales of their own).
int32_t quantise_reflection(double r, int32_t b) {
    const double half_pi = std::numbers::pi / 2;
    const double q = std::asin(std::clamp(r, -1.0, 1.0));
    // The two signs scale differently: with b = 4, 0.707 gives 3.75 and index 4, while -0.707
    // gives -4.25 and index -4.
    const double scale =
        q >= 0 ? (std::exp2(b - 1) - 0.5) / half_pi : (std::exp2(b - 1) + 0.5) / half_pi;
    const int32_t lim = 1 << (b - 1);
    // The ends need the clamp: with b = 4, r = -1 scales to -8.5, which would round to -9, below
    // the lowest index of -8.
    return std::clamp(static_cast<int32_t>(std::lround(q * scale)), -lim, lim - 1);
}

}  // namespace

int32_t tns_top_band(int32_t window_sequence, int32_t max_sfb, const BandTables &t) {
    const bool is_short = window_sequence == EIGHT_SHORT_SEQUENCE;
    const int32_t sf_index = std::clamp(t.sf_index, 0, 11);
    const int32_t top = is_short ? tns_max_bands_short[sf_index] : tns_max_bands_long[sf_index];
    return std::clamp(std::min(top, max_sfb), 0, is_short ? t.num_swb_short : t.num_swb_long);
}

double tns_analyse_window(double *spec, int w, const FrameHeader &h, const BandTables &t,
                          const TnsSettings &settings, TnsWindow *win) {
    *win = TnsWindow{};
    const bool is_short = h.window_sequence == EIGHT_SHORT_SEQUENCE;
    const int16_t *offset = is_short ? t.swb_offset_short : t.swb_offset_long;
    const int32_t num_swb = is_short ? t.num_swb_short : t.num_swb_long;
    const int32_t top = tns_top_band(h.window_sequence, h.max_sfb, t);
    // At 48000 Hz a line is 23.4 Hz wide in a long window and 187.5 Hz in a short one.
    const double hz_per_line = h.sampling_rate / 2.0 / (is_short ? 128 : 1024);
    int32_t start = 0;
    while (start < top && offset[start] * hz_per_line < settings.start_hz) ++start;
    const int32_t order_limit =
        std::min({settings.max_order, tns_max_order[h.window_sequence & 3], kMaxOrder});
    double *x = spec + (is_short ? 128 * w : 0);
    const int32_t lo = offset[start], n = offset[top] - lo;
    // Too few lines give no usable predictor: order 4 needs at least 16. An empty range (start
    // equal to top) also ends here.
    if (order_limit < 1 || n < 4 * order_limit) return 1.0;

    // Autocorrelation, with a Gaussian lag window that keeps the predictor
    // from following single lines.
    double r[kMaxOrder + 1];
    for (int k = 0; k <= order_limit; ++k) {
        double s = 0;
        for (int i = lo; i + k < lo + n; ++i) s += x[i] * x[i + k];
        // The factor is 1 at lag 0 and about 0.28 at lag 4, so r[0] remains the plain energy that
        // the flatness and gain below rely on.
        r[k] = s * std::exp(-0.5 * (0.4 * k) * (0.4 * k));
    }
    // Silence stops here, before r[0] becomes a divisor; the negated test catches NaN too.
    if (!(r[0] > 1e-9)) return 1.0;
    if (settings.min_flatness > 0) {
        double logsum = 0;
        for (int i = lo; i < lo + n; ++i) logsum += std::log(x[i] * x[i] + 1e-9);
        const double flatness = std::exp(logsum / n) / (r[0] / n);
        if (flatness < settings.min_flatness) return 1.0;
    }

    // Levinson-Durbin for the prediction x[i] ~ sum a[j] x[i - 1 - j].
    double a[kMaxOrder] = {}, k[kMaxOrder] = {};
    double err = r[0];
    for (int i = 0; i < order_limit; ++i) {
        double acc = r[i + 1];
        for (int j = 0; j < i; ++j) acc -= a[j] * r[i - j];
        const double ki = acc / err;
        double next[kMaxOrder];
        // Each new value needs the old a[j] and a[i - 1 - j], so updating in place would read
        // values already replaced.
        for (int j = 0; j < i; ++j) next[j] = a[j] - ki * a[i - 1 - j];
        for (int j = 0; j < i; ++j) a[j] = next[j];
        a[i] = ki;
        k[i] = ki;
        err *= 1.0 - ki * ki;
        // A reflection coefficient of magnitude 1 or more leaves no positive error, and the
        // recursion cannot go on.
        if (!(err > 0)) return 1.0;
    }
    // This gain is the estimate before the coefficients are quantised. A single coefficient of 0.8
    // leaves 0.36 of the energy, a gain of about 2.8.
    const double gain = r[0] / err;
    if (gain < settings.min_gain) return 1.0;

    // The stream's indices carry the negated reflection coefficients.
    const int32_t b = settings.coef_bits == 3 ? 3 : 4;
    int16_t index[kMaxOrder];
    int32_t order = 0;
    for (int i = 0; i < order_limit; ++i) {
        index[i] = static_cast<int16_t>(quantise_reflection(-k[i], b));
        // Only trailing zeros are dropped: indices 5, 0, -2, 0 give order 3.
        if (index[i] != 0) order = i + 1;
    }
    if (order == 0) return 1.0;

    win->n_filt = 1;
    win->coef_bits = b;
    TnsFilter &f = win->filters[0];
    // The range is described up to the window's last band, but tns_filter_window() limits it to
    // the top band, so lines above that stay unfiltered.
    f.end_band = num_swb;
    f.start_band = start;
    f.length = num_swb - start;
    f.order = order;
    f.direction = 0;
    const int32_t half = 1 << (b - 2);
    bool compress = true;
    for (int i = 0; i < order; ++i) {
        f.coef[i] = index[i];
        // Compression needs every index to fit in one bit less: -4 to 3 when b is 4.
        compress &= index[i] >= -half && index[i] < half;
    }
    f.coef_compress = compress ? 1 : 0;
    // This must come last, as it reads the filter back from *win and overwrites spec.
    tns_filter_window(spec, w, h, t, *win);
    return gain;
}

void tns_filter_window(double *spec, int w, const FrameHeader &h, const BandTables &t,
                       const TnsWindow &win) {
    const bool is_short = h.window_sequence == EIGHT_SHORT_SEQUENCE;
    const int16_t *offset = is_short ? t.swb_offset_short : t.swb_offset_long;
    const int32_t top = tns_top_band(h.window_sequence, h.max_sfb, t);
    double *x = spec + (is_short ? 128 * w : 0);
    const int32_t *table = tns_coef_q31[win.coef_bits == 3 ? 0 : 1];
    // Filters run in turn on the same lines, so where ranges overlap a later one sees the earlier
    // one's errors.
    for (int flt = 0; flt < win.n_filt; ++flt) {
        const TnsFilter &f = win.filters[flt];
        const int32_t order = std::min({f.order, tns_max_order[h.window_sequence & 3], kMaxOrder});
        const int32_t lo = offset[std::clamp(f.start_band, 0, top)];
        const int32_t hi = offset[std::clamp(f.end_band, 0, top)];
        if (order <= 0 || hi <= lo) continue;
        // The decoder's coefficients from the indices (its step-up recursion).
        double lpc[kMaxOrder] = {};
        for (int i = 0; i < order; ++i) {
            // The mask turns a negative index into a table position, -3 into 13, and the division
            // brings Q31 to a fraction.
            const double ki = table[f.coef[i] & 15] / 2147483648.0;
            double next[kMaxOrder];
            for (int j = 0; j < i; ++j) next[j] = lpc[j] - ki * lpc[i - 1 - j];
            for (int j = 0; j < i; ++j) lpc[j] = next[j];
            lpc[i] = ki;
        }
        // Prediction errors from the coefficients, in the filter's direction.
        const int step = f.direction ? -1 : 1;
        double hist[kMaxOrder] = {};
        for (int k = 0, i = f.direction ? hi - 1 : lo; k < hi - lo; ++k, i += step) {
            double e = x[i];
            for (int m = 0; m < order; ++m) e -= lpc[m] * hist[m];
            for (int m = order - 1; m > 0; --m) hist[m] = hist[m - 1];
            // The history takes the input line, not its error, so it must be saved before x[i] is
            // overwritten. With a zero history, the first line of the range passes unchanged.
            hist[0] = x[i];
            x[i] = e;
        }
    }
}

}  // namespace kqbsac::writer
