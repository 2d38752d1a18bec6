// SPDX-License-Identifier: BSD-2-Clause
// The psychoacoustic model (see psychoacoustic_model.h).
#include "writer/psychoacoustic_model.h"

#include <algorithm>
#include <cmath>

#include "writer/perceptual_model.h"

namespace kqbsac::writer {

namespace {

// Spectral flatness in dB of white noise's MDCT lines (their squares follow
// a chi-square law of one degree: exp(digamma(1/2)) * 2 = 0.28), and the
// flatness from which a band counts as wholly tonal.
constexpr double kNoiseFlatnessDb = -5.5;
constexpr double kToneFlatnessDb = -25.0;
// A long frame's threshold rises at most this much over the last one's.
constexpr double kPreEchoRise = 2.0;

double band_edge_hz(const FrameHeader &h, const BandTables &t, int sfb, int edge) {
    const bool s = h.window_sequence == EIGHT_SHORT_SEQUENCE;
    const int16_t *off = s ? t.swb_offset_short : t.swb_offset_long;
    return off[sfb + edge] * h.sampling_rate / (s ? 256.0 : 2048.0);
}

}  // namespace

double bark_of_hz(double hz) {
    const double f = hz / 1000.0;
    return 13.0 * std::atan(0.76 * f) + 3.5 * std::atan(f * f / 56.25);
}

double spreading_db(double dz) {
    const double x = dz + 0.474;
    return 15.81 + 7.5 * x - 17.5 * std::sqrt(1.0 + x * x);
}

double absolute_threshold_db(double hz) {
    const double f = std::max(hz, 20.0) / 1000.0;
    return 3.64 * std::pow(f, -0.8) - 6.5 * std::exp(-0.6 * (f - 3.3) * (f - 3.3)) +
           1e-3 * f * f * f * f;
}

void masking_thresholds(const double *coef, const FrameHeader &h, const BandTables &t,
                        MaskingMemory *memory, BandMasking *out) {
    *out = BandMasking{};
    const bool is_short = h.window_sequence == EIGHT_SHORT_SEQUENCE;
    const int nb = std::min(is_short ? t.num_swb_short : t.num_swb_long, kMaskBands);
    // A sinusoid of amplitude A puts about (A N / 4)^2 into its line; full
    // scale (32767) is 96 dB SPL.
    const double line_gain = (is_short ? 64.0 : 512.0) * 32767.0;
    double z[kMaskBands], flat_db[kMaskBands];
    for (int sfb = 0; sfb < nb; ++sfb) z[sfb] = bark_of_hz(band_centre_hz(h, t, sfb));

    for (int g = 0; g < h.num_window_groups; ++g) {
        double sum[kMaskBands] = {}, logsum[kMaskBands] = {};
        int lines[kMaskBands] = {};
        for (int sfb = 0; sfb < nb; ++sfb) {
            for_band(h, t, g, sfb, [&](int p) {
                const double e = coef[p] * coef[p];
                sum[sfb] += e;
                logsum[sfb] += std::log(e + 1e-6);
                ++lines[sfb];
            });
            out->energy[g][sfb] = sum[sfb];
            // The most sensitive line of the band sets its threshold in quiet.
            double ath = std::min({absolute_threshold_db(band_edge_hz(h, t, sfb, 0)),
                                   absolute_threshold_db(band_edge_hz(h, t, sfb, 1)),
                                   absolute_threshold_db(band_centre_hz(h, t, sfb))});
            double a = line_gain * std::pow(10.0, (ath - 96.0) / 20.0);
            out->absolute[g][sfb] = a * a * lines[sfb];
        }
        // Flatness over the band and its two neighbours (a few lines alone
        // say little).
        for (int sfb = 0; sfb < nb; ++sfb) {
            double s = 0, l = 0;
            int n = 0;
            for (int k = std::max(0, sfb - 1); k <= std::min(nb - 1, sfb + 1); ++k) {
                s += sum[k];
                l += logsum[k];
                n += lines[k];
            }
            flat_db[sfb] = s > 1e-3 && n > 0
                               ? 10.0 * std::log10(std::exp(l / n) / (s / n + 1e-6) + 1e-12)
                               : kNoiseFlatnessDb;
        }
        // Each band masks every band by its energy, spread, lowered by the
        // masking offset its own tonality gives at the masked band.
        double tonality[kMaskBands];
        for (int k = 0; k < nb; ++k)
            tonality[k] = std::clamp(
                (flat_db[k] - kNoiseFlatnessDb) / (kToneFlatnessDb - kNoiseFlatnessDb), 0.0, 1.0);
        for (int b = 0; b < nb; ++b) {
            double thr = 0;
            for (int k = 0; k < nb; ++k) {
                if (!(sum[k] > 0)) continue;
                const double offset_db = tonality[k] * (14.5 + z[b]) + (1.0 - tonality[k]) * 5.5;
                thr += sum[k] * std::pow(10.0, (spreading_db(z[b] - z[k]) - offset_db) / 10.0);
            }
            out->threshold[g][b] = thr;
        }
    }

    if (memory) {
        if (!is_short) {
            for (int b = 0; b < nb; ++b) {
                double &thr = out->threshold[0][b];
                if (memory->valid) thr = std::min(thr, kPreEchoRise * memory->previous[b]);
                thr = std::max(thr, out->absolute[0][b]);
                memory->previous[b] = thr;
            }
            memory->valid = true;
            return;
        }
        memory->valid = false;
    }
    for (int g = 0; g < h.num_window_groups; ++g)
        for (int b = 0; b < nb; ++b)
            out->threshold[g][b] = std::max(out->threshold[g][b], out->absolute[g][b]);
}

}  // namespace kqbsac::writer
