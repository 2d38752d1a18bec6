// SPDX-License-Identifier: BSD-2-Clause
// Perceptual rule (see perceptual_model.h).
#include "writer/perceptual_model.h"

#include <algorithm>
#include <cmath>

namespace kqbsac::writer {

double band_centre_hz(const FrameHeader &h, const BandTables &t, int sfb) {
    if (h.window_sequence == EIGHT_SHORT_SEQUENCE)
        return (t.swb_offset_short[sfb] + t.swb_offset_short[sfb + 1]) * 0.5 * h.sampling_rate /
               256.0;
    return (t.swb_offset_long[sfb] + t.swb_offset_long[sfb + 1]) * 0.5 * h.sampling_rate / 2048.0;
}

int32_t perceptual_scalefactor(double ms, double snr_db, bool short_window) {
    // A one-LSB sinusoid gives a coefficient of about N/4 (512 long, 64 short).
    const double floor_step = (short_window ? 64.0 : 512.0) / 32.0;
    // Long windows: a step of 16 gives 100 + 4 * 4 = 116. Short windows: a step of 2 gives 104.
    const int32_t sf_floor = 100 + static_cast<int32_t>(std::ceil(4.0 * std::log2(floor_step)));
    if (!(ms > 0)) return sf_floor;
    // Quantised rms Q = 10^(snr / 20) needs the step 2^((sf - 100) / 4) = rms / Q^(4/3).
    double log2_q = snr_db / 20.0 * std::log2(10.0);
    // Half of log2(ms) is log2 of the rms, so ms = 2^20 at 0 dB gives 100 + 4 * 10 = 140.
    double sf = 100.0 + 4.0 * (0.5 * std::log2(ms) - 4.0 / 3.0 * log2_q);
    int32_t s = static_cast<int32_t>(std::lround(sf));
    if (s < sf_floor) s = sf_floor;
    return s > 255 ? 255 : s;
}

namespace {
// The share of the lines whose bands take the reference step or a coarser one.
constexpr double kReferenceShare = 0.6;
}  // namespace

void shaping_offsets(const double *allowed, const int32_t *lines, int n, double strength,
                     int32_t range, double payback, int32_t *offset) {
    // Noise power follows the step squared, 2^((sf - 100) / 2): a band that
    // may take k times the noise takes 2 log2(k) steps more. The reference
    // step is the one that the bands holding 60 % of the lines may take or
    // more (those stay at offset 0, the channel's coarsest step).
    double want[kMaxBandEntries];
    int order[kMaxBandEntries];
    int m = 0;
    long total = 0;
    for (int b = 0; b < n; ++b) {
        offset[b] = 0;
        if (!(allowed[b] > 0)) continue;
        want[b] = 2.0 * strength * std::log2(allowed[b]);
        order[m++] = b;
        total += lines[b];
    }
    if (m == 0) return;
    std::sort(order, order + m, [&](int x, int y) { return want[x] > want[y]; });
    double ref = want[order[m - 1]];
    long seen = 0;
    for (int i = 0; i < m; ++i) {
        seen += lines[order[i]];
        if (seen >= kReferenceShare * total) {
            ref = want[order[i]];
            break;
        }
    }
    for (int i = 0; i < m; ++i) {
        const int b = order[i];
        long v = std::lround(std::min(0.0, want[b] - ref));
        if (v < -range) v = -range;
        // A finer step costs a quarter bit per line and step; an offset is
        // worth its symbol only where that moves more than `payback` bits.
        if (-v * lines[b] / 4.0 < payback) v = 0;
        offset[b] = static_cast<int32_t>(v);
    }
}

double band_flatness(const double *coef, const FrameHeader &h, const BandTables &t, int g,
                     int sfb) {
    double sum = 0, logsum = 0;
    int n = 0;
    for_band(h, t, g, sfb, [&](int p) {
        double e = coef[p] * coef[p] + 1e-9;
        sum += e;
        logsum += std::log(e);
        ++n;
    });
    if (n == 0 || sum < 1e-3) return 0;
    return std::exp(logsum / n) / (sum / n);
}

int32_t noise_energy(double sum_squares) {
    if (!(sum_squares > 1)) return 0;
    long v = std::lround(2.0 * std::log2(sum_squares));
    return static_cast<int32_t>(v < 0 ? 0 : (v > 100 ? 100 : v));
}

double band_bits(double e, int n, double noise) {
    if (n <= 0 || !(e > 0)) return 0;
    return 0.5 * n * std::log2(1.0 + e / (n * noise));
}

bool ms_saves_bits(const StereoBand &e, double noise) {
    const double lr = band_bits(e.el, e.n, noise) + band_bits(e.er, e.n, noise);
    const double ms = band_bits(e.em, e.n, 0.5 * noise) + band_bits(e.es, e.n, 0.5 * noise);
    return ms < lr;
}

int32_t intensity_position(double el, double er, int32_t limit) {
    // A silent side has no usable ratio: only er silent gives +limit, el silent (or both) gives
    // -limit.
    if (!(el > 0) || !(er > 0)) return el > 0 ? limit : -limit;
    long v = std::lround(2.0 * std::log2(el / er));
    return static_cast<int32_t>(v < -limit ? -limit : (v > limit ? limit : v));
}

}  // namespace kqbsac::writer
