// SPDX-License-Identifier: BSD-2-Clause
// Double-precision reconstruction of frames from their quantised content:
// the expectation that the decoder's fixed-point PCM is held against.
// Dequantisation |x|^(4/3) 2^((sf - 100) / 4), M/S, noise bands (taken as
// given), intensity 2^(-pos / 4) (negated for out-of-phase bands, and not
// over channel 1's noise), TNS from the transmitted reflection
// coefficient indices, the inverse MDCT with its factor 2/N, the sine and
// Kaiser-Bessel-derived windows of the four window sequences and
// overlap-add, all in double, written from the formulas and not from the
// decoder's code.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "../filterbank/reference_windows.h"
#include "common/frame_header.h"
#include "common/side_info.h"
#include "tables/band_tables.h"

namespace kqbsac::e2e {

// One frame as decoded: header (window_sequence, window_shape, max_sfb,
// window groups, ms_mask_present, tns_data_present), side information,
// TNS data, quantised spectra in window order, and the coefficients of the
// noise bands as the noise generator filled them (position, value x 32).
struct FrameModel {
    FrameHeader h;
    SideInfo side;
    TnsChannelData tns[2];
    int32_t q[2][1024] = {};
    std::vector<std::pair<int32_t, int32_t>> noise[2];
};

// Highest band that TNS filters, long and short windows, by sampling rate.
inline int32_t tns_max_band(int32_t rate, bool is_short) {
    if (is_short) return 14;
    switch (rate) {
        case 48000:
            return 40;
        case 44100:
            return 42;
        case 32000:
            return 51;
        case 24000:
        case 22050:
            return 46;
        case 8000:
            return 39;
        default:
            return 42;  // 16000, 12000, 11025
    }
}

// Calls fn(b, first, end) for band entry b of every window below max_sfb.
template <class Fn>
void each_band(const FrameHeader &h, const BandTables &t, Fn &&fn) {
    if (h.window_sequence != EIGHT_SHORT_SEQUENCE) {
        for (int sfb = 0; sfb < h.max_sfb; ++sfb)
            fn(sfb, t.swb_offset_long[sfb], t.swb_offset_long[sfb + 1]);
        return;
    }
    int w = 0;
    for (int g = 0; g < h.num_window_groups; ++g)
        for (int v = 0; v < h.window_group_length[g]; ++v, ++w)
            for (int sfb = 0; sfb < h.max_sfb; ++sfb)
                fn(g * h.max_sfb + sfb, 128 * w + t.swb_offset_short[sfb],
                   128 * w + t.swb_offset_short[sfb + 1]);
}

// Undoes TNS on one channel's coefficients: reflection coefficients
// sin(index / F), F = (2^(bits-1) -+ 1/2) / (pi/2), stepped up to the
// prediction polynomial, then the all-pole filter y[n] = x[n] - sum a[j] y[n-j]
// over each filter's band range, upwards or downwards.
inline void tns_reference(const FrameHeader &h, const TnsChannelData &tns, const BandTables &t,
                          double *spec) {
    const double pi = testing_ref::kPi;
    const bool is_short = h.window_sequence == EIGHT_SHORT_SEQUENCE;
    const int max_order = is_short ? 7 : 12;
    const int top = std::min(tns_max_band(h.sampling_rate, is_short), h.max_sfb);
    const int16_t *swb = is_short ? t.swb_offset_short : t.swb_offset_long;
    for (int w = 0; w < (is_short ? 8 : 1); ++w) {
        const TnsWindow &tw = tns.windows[w];
        double *x = spec + 128 * w;
        for (int f = 0; f < tw.n_filt; ++f) {
            const TnsFilter &tf = tw.filters[f];
            const int order = std::min(tf.order, max_order);
            if (order == 0) continue;
            double a[13] = {1.0};
            for (int m = 1; m <= order; ++m) {
                const int c = tf.coef[m - 1];
                const double F = ((1 << (tw.coef_bits - 1)) + (c >= 0 ? -0.5 : 0.5)) / (pi / 2);
                const double k = std::sin(c / F);
                double b[13];
                for (int i = 1; i < m; ++i) b[i] = a[i] + k * a[m - i];
                for (int i = 1; i < m; ++i) a[i] = b[i];
                a[m] = k;
            }
            const int start = swb[std::min(tf.start_band, top)],
                      end = swb[std::min(tf.end_band, top)];
            if (end <= start) continue;
            std::vector<double> y(static_cast<std::size_t>(end - start));
            const int n_len = end - start;
            for (int n = 0; n < n_len; ++n) {
                const int p = tf.direction ? end - 1 - n : start + n;
                double v = x[p];
                for (int j = 1; j <= order && j <= n; ++j)
                    v -= a[j] * y[static_cast<std::size_t>(n - j)];
                y[static_cast<std::size_t>(n)] = v;
                x[p] = v;
            }
        }
    }
}

// The synthesis of a stream, frame after frame: keeps the overlap and the
// previous window shape of each channel.
class ReferenceSynthesis {
public:
    ReferenceSynthesis(int32_t rate, int32_t channels) : channels_(channels) {
        build_band_tables(rate, 1024, &bands_);
        for (int s = 0; s < 2; ++s) {
            long_win_[s] = testing_ref::make_window(2048, s);
            short_win_[s] = testing_ref::make_window(256, s);
        }
        for (int m = 0; m < 8192; ++m) cos_long_[m] = std::cos(testing_ref::kPi * m / 4096.0);
        for (int m = 0; m < 1024; ++m) cos_short_[m] = std::cos(testing_ref::kPi * m / 512.0);
        for (auto &o : overlap_) o.assign(1024, 0.0);
    }

    const BandTables &bands() const { return bands_; }

    // The spectral coefficients of a frame (spectral units), after every tool.
    void coefficients(const FrameModel &m, double c[2][1024]) const {
        const FrameHeader &h = m.h;
        const SideInfo &s = m.side;
        for (int ch = 0; ch < 2; ++ch) std::fill(c[ch], c[ch] + 1024, 0.0);
        for (int ch = 0; ch < channels_; ++ch)
            each_band(h, bands_, [&](int b, int first, int end) {
                if (ch == 1 && s.intensity_mode[b]) return;
                const double scale = std::pow(2.0, (s.scalefactor[ch][b] - 100) / 4.0);
                for (int p = first; p < end; ++p) {
                    const double a =
                        std::pow(std::abs(static_cast<double>(m.q[ch][p])), 4.0 / 3.0) * scale;
                    c[ch][p] = m.q[ch][p] < 0 ? -a : a;
                }
            });
        const bool stereo = channels_ == 2;
        if (stereo && h.ms_mask_present != 0)
            each_band(h, bands_, [&](int b, int first, int end) {
                if (h.ms_mask_present != 2 && !s.ms_used[b]) return;
                for (int p = first; p < end; ++p) {
                    const double l = c[0][p], r = c[1][p];
                    c[0][p] = l + r;
                    c[1][p] = l - r;
                }
            });
        for (int ch = 0; ch < channels_; ++ch)
            for (const auto &[p, v] : m.noise[ch]) c[ch][p] = v / 32.0;
        if (stereo && h.ms_mask_present == 3)
            each_band(h, bands_, [&](int b, int first, int end) {
                if (!s.intensity_mode[b] || (h.pns_data_present && s.noise_flag[1][b])) return;
                const double g = (s.intensity_mode[b] == 2 ? -1.0 : 1.0) *
                                 std::pow(2.0, -s.scalefactor[1][b] / 4.0);
                for (int p = first; p < end; ++p) c[1][p] = c[0][p] * g;
            });
        for (int ch = 0; ch < channels_; ++ch)
            if (h.tns_data_present[ch]) tns_reference(h, m.tns[ch], bands_, c[ch]);
    }

    // The next frame's PCM, unrounded (16-bit range not applied). Returns
    // the largest coefficient magnitude of the frame (spectral units).
    double frame(const FrameModel &m, double pcm[2][1024]) {
        double c[2][1024];
        coefficients(m, c);
        double peak = 0;
        for (int ch = 0; ch < channels_; ++ch)
            for (int k = 0; k < 1024; ++k) peak = std::max(peak, std::abs(c[ch][k]));
        for (int ch = 0; ch < channels_; ++ch)
            synthesize(ch, m.h.window_sequence, m.h.window_shape, c[ch], pcm[ch]);
        prev_shape_ = m.h.window_shape;
        return peak;
    }

private:
    // x[n] = 2/N sum_k X[k] cos(2 pi / N (n + n0)(k + 1/2)), n0 = (N/2 + 1) / 2.
    void imdct(const double *X, int N, double *x) const {
        const double *tab = N == 2048 ? cos_long_ : cos_short_;
        const int period = 4 * N;
        std::fill(x, x + N, 0.0);
        for (int k = 0; k < N / 2; ++k) {
            if (X[k] == 0.0) continue;
            const double v = X[k] * 2.0 / N;
            for (int n = 0; n < N; ++n)
                x[n] += v * tab[((2 * n + N / 2 + 1) * (2 * k + 1)) % period];
        }
    }

    void synthesize(int ch, int32_t seq, int32_t shape, const double *X, double *pcm) {
        const std::vector<double> &lp = long_win_[prev_shape_], &lc = long_win_[shape];
        const std::vector<double> &sp = short_win_[prev_shape_], &sc = short_win_[shape];
        std::vector<double> z(2048, 0.0), x(2048);
        if (seq == EIGHT_SHORT_SEQUENCE) {
            for (int w = 0; w < 8; ++w) {
                imdct(X + 128 * w, 256, x.data());
                const std::vector<double> &rise = w == 0 ? sp : sc;
                for (int n = 0; n < 256; ++n)
                    z[448 + 128 * w + n] += x[n] * (n < 128 ? rise[n] : sc[n]);
            }
        } else {
            imdct(X, 2048, x.data());
            for (int n = 0; n < 1024; ++n) {
                double w = lp[n];
                if (seq == LONG_STOP_SEQUENCE) w = n < 448 ? 0.0 : n < 576 ? sp[n - 448] : 1.0;
                z[n] = x[n] * w;
            }
            for (int n = 1024; n < 2048; ++n) {
                double w = lc[n];
                if (seq == LONG_START_SEQUENCE)
                    w = n < 1472 ? 1.0 : n < 1600 ? sc[n - 1472 + 128] : 0.0;
                z[n] = x[n] * w;
            }
        }
        for (int n = 0; n < 1024; ++n) {
            pcm[n] = overlap_[ch][n] + z[n];
            overlap_[ch][n] = z[1024 + n];
        }
    }

    int32_t channels_;
    BandTables bands_;
    std::vector<double> long_win_[2], short_win_[2];
    double cos_long_[8192], cos_short_[1024];
    std::vector<double> overlap_[2];
    int32_t prev_shape_ = 0;
};

}  // namespace kqbsac::e2e
