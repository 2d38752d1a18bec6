// SPDX-License-Identifier: BSD-2-Clause
// The encoder's temporal noise shaping against the decoder's filter: the
// decoder turns the prediction errors back into the spectrum, a window that
// holds an attack gets a filter, a steady one does not.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "frame/tns_filter.h"
#include "tables/band_tables.h"
#include "writer/mdct.h"
#include "writer/tns_analysis.h"

namespace kqbsac::writer {
namespace {

// The eight short-window spectra of 2048 samples of noise whose envelope is
// env(n).
template <typename Env>
std::vector<double> short_spectra(Env env, uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> g(0.0, 1.0);
    std::vector<double> x(2048), coef(1024);
    for (int n = 0; n < 2048; ++n) x[n] = env(n) * g(rng);
    forward_mdct_frame(x.data(), EIGHT_SHORT_SEQUENCE, 0, 0, coef.data());
    return coef;
}

FrameHeader short_header(int32_t max_sfb) {
    FrameHeader h;
    h.sampling_rate = 48000;
    h.window_sequence = EIGHT_SHORT_SEQUENCE;
    h.max_sfb = max_sfb;
    return h;
}

TEST(TnsAnalysis, TheDecoderFilterGivesTheSpectrumBack) {
    BandTables t;
    build_band_tables(48000, kFrameLen, &t);
    // Silence, then from sample 1100 (inside window 4 of the short region,
    // which starts at 448) a loud burst: windows 4 and 5 hold its attack.
    const auto env = [](int n) { return n < 1100 ? 0.0 : 8000.0; };
    struct Case {
        int32_t max_sfb, coef_bits, max_order;
        double start_hz;
    } cases[] = {{14, 4, 7, 0}, {12, 3, 4, 0}, {9, 4, 2, 0}, {14, 4, 7, 3000}};
    for (const Case &c : cases) {
        const std::vector<double> orig = short_spectra(env, 7);
        std::vector<double> spec = orig;
        const FrameHeader h = short_header(c.max_sfb);
        TnsSettings settings;
        settings.coef_bits = c.coef_bits;
        settings.max_order = c.max_order;
        settings.start_hz = c.start_hz;
        TnsChannelData tns;
        tns.num_windows = 8;
        for (int w = 0; w < 8; ++w)
            tns_analyse_window(spec.data(), w, h, t, settings, &tns.windows[w]);
        // The attack windows are filtered; the silent ones before are not.
        EXPECT_EQ(tns.windows[0].n_filt, 0);
        EXPECT_EQ(tns.windows[4].n_filt, 1) << c.max_sfb;
        for (int w = 0; w < 8; ++w) {
            const TnsWindow &win = tns.windows[w];
            if (win.n_filt == 0) continue;
            EXPECT_EQ(win.coef_bits, c.coef_bits);
            EXPECT_LE(win.filters[0].order, c.max_order);
            EXPECT_GT(win.filters[0].order, 0);
            EXPECT_EQ(win.filters[0].end_band, t.num_swb_short);
            const int half = 1 << (c.coef_bits - 2);
            for (int i = 0; i < win.filters[0].order; ++i) {
                if (win.filters[0].coef_compress) {
                    EXPECT_TRUE(win.filters[0].coef[i] >= -half && win.filters[0].coef[i] < half);
                }
            }
        }
        // Scaled up to integers, the decoder's filter restores the spectrum.
        std::vector<int32_t> q(1024);
        for (int k = 0; k < 1024; ++k) q[k] = static_cast<int32_t>(std::lround(spec[k] * 64.0));
        apply_tns(EIGHT_SHORT_SEQUENCE, c.max_sfb, q.data(), tns, t);
        double err = 0, sig = 0;
        for (int k = 0; k < 1024; ++k) {
            err += (q[k] - orig[k] * 64.0) * (q[k] - orig[k] * 64.0);
            sig += orig[k] * 64.0 * orig[k] * 64.0;
        }
        EXPECT_LT(err, 1e-9 * sig) << c.max_sfb << " " << c.coef_bits;
    }
    // A filter found on one spectrum, run downwards over another: the
    // decoder still restores it.
    const std::vector<double> a = short_spectra(env, 7), b = short_spectra(env, 8);
    std::vector<double> scratch = a, spec = b;
    const FrameHeader h = short_header(14);
    TnsChannelData tns;
    tns.num_windows = 8;
    tns_analyse_window(scratch.data(), 4, h, t, TnsSettings{}, &tns.windows[4]);
    ASSERT_EQ(tns.windows[4].n_filt, 1);
    tns.windows[4].filters[0].direction = 1;
    tns_filter_window(spec.data(), 4, h, t, tns.windows[4]);
    EXPECT_NE(spec[128 * 4 + 20], b[128 * 4 + 20]);
    std::vector<int32_t> q(1024);
    for (int k = 0; k < 1024; ++k) q[k] = static_cast<int32_t>(std::lround(spec[k] * 64.0));
    apply_tns(EIGHT_SHORT_SEQUENCE, 14, q.data(), tns, t);
    double err = 0, sig = 0;
    for (int k = 0; k < 1024; ++k) {
        err += (q[k] - b[k] * 64.0) * (q[k] - b[k] * 64.0);
        sig += b[k] * 64.0 * b[k] * 64.0;
    }
    EXPECT_LT(err, 1e-9 * sig);
}

TEST(TnsAnalysis, FiltersOnlyWhereABroadbandEnvelopeMoves) {
    BandTables t;
    build_band_tables(48000, kFrameLen, &t);
    const FrameHeader h = short_header(14);
    TnsSettings settings;
    struct Case {
        double (*env)(int);
        bool filtered;  // in the window of the change (window 4)
    } cases[] = {
        {[](int) { return 3000.0; }, false},                        // steady noise
        {[](int n) { return n < 1100 ? 0.0 : 3000.0; }, true},      // attack
        {[](int n) { return n < 1100 ? 30.0 : 3000.0; }, true},     // attack over a quiet bed
        {[](int n) { return n < 1100 ? 3000.0 : 2000.0; }, false},  // a small step down
    };
    for (const Case &c : cases) {
        std::vector<double> spec = short_spectra(c.env, 3);
        TnsWindow win;
        const double gain = tns_analyse_window(spec.data(), 4, h, t, settings, &win);
        EXPECT_EQ(win.n_filt == 1, c.filtered) << gain;
        if (c.filtered) {
            EXPECT_GT(gain, 2.0);
        }
    }
    // A tone that starts in window 4: its envelope moves as much, but its few
    // strong lines would spread the coded noise between them.
    std::vector<double> x(2048, 0.0), spec(1024);
    for (int n = 1100; n < 2048; ++n) x[n] = 8000.0 * std::sin(0.3 * n);
    forward_mdct_frame(x.data(), EIGHT_SHORT_SEQUENCE, 0, 0, spec.data());
    TnsWindow win;
    tns_analyse_window(spec.data(), 4, h, t, settings, &win);
    EXPECT_EQ(win.n_filt, 0);
    settings.min_flatness = 0;
    tns_analyse_window(spec.data(), 4, h, t, settings, &win);
    EXPECT_EQ(win.n_filt, 1);
}

}  // namespace
}  // namespace kqbsac::writer
