// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/frame_header.h"
#include "writer/block_switching.h"
#include "writer/perceptual_model.h"
#include "writer/quantizer.h"

namespace kqbsac::writer {
namespace {

TEST(Quantizer, InvertsTheDecoderPowerLawAndRounds) {
    struct Case {
        double c;
        int32_t sf;
        int32_t x;
    } cases[] = {
        {0.0, 100, 0},
        {1.0, 100, 1},
        {-1.0, 100, -1},
        {1000.0, 100, 178},                       // 1000^(3/4) = 177.8
        {1000.0, 104, 0},                         // step 2: 500^(3/4), filled in below
        {std::pow(2.0, 4.0 / 3.0) * 16, 116, 2},  // step 16
        {0.3, 100, 0},
        {std::pow(1.55, 4.0 / 3.0), 100, 1},  // a little above a half goes down
        {std::pow(1.65, 4.0 / 3.0), 100, 2},
        {-1e12, 100, -kMaxQuantized},
    };
    cases[4].x = static_cast<int32_t>(std::lround(std::pow(500.0, 0.75)));
    for (const Case &c : cases) EXPECT_EQ(quantize(c.c, c.sf), c.x) << c.c << " " << c.sf;
    for (int32_t x : {1, 7, 63, 64, 1000, 32767})
        for (int32_t sf : {60, 100, 137, 200}) EXPECT_EQ(quantize(dequantize(-x, sf), sf), -x);
    EXPECT_LE(std::fabs(quantize(1e9, scalefactor_for_peak(1e9, 100))), kMaxQuantized);
    EXPECT_EQ(scalefactor_for_peak(10.0, 100), 100);
}

TEST(PerceptualModel, StepFollowsBandLevelAndTarget) {
    // 12 dB more level asks for a step two octaves (8 scalefactor steps) larger;
    // 6 dB more SNR asks for 4/3 of an octave (about 5 steps) smaller.
    int32_t a = perceptual_scalefactor(1e12, 40, false);
    EXPECT_EQ(perceptual_scalefactor(1e12 * 16, 40, false) - a, 8);
    EXPECT_NEAR(a - perceptual_scalefactor(1e12, 46.02, false), 5.33, 0.6);
    // The quantised rms comes out at the target.
    double rms = 1e6, snr = 50;
    int32_t sf = perceptual_scalefactor(rms * rms, snr, false);
    EXPECT_NEAR(20 * std::log10(std::fabs(quantize(rms, sf))), snr, 1.0);
    // Silence takes the step floor, which is finer for short windows.
    EXPECT_EQ(perceptual_scalefactor(0, 40, false), 116);
    EXPECT_EQ(perceptual_scalefactor(0, 40, true), 104);
}

TEST(PerceptualModel, NoiseEnergyAndIntensityPosition) {
    EXPECT_EQ(noise_energy(std::pow(2.0, 20)), 40);  // 2^(ne/2) = sum of squares
    EXPECT_EQ(noise_energy(1e300), 100);
    EXPECT_EQ(noise_energy(0), 0);
    EXPECT_EQ(intensity_position(4.0, 1.0, 30), 4);  // right at 2^(-4/4) amplitude: energy / 4
    EXPECT_EQ(intensity_position(1.0, 4.0, 30), -4);
    EXPECT_EQ(intensity_position(1e30, 1.0, 7), 7);
}

TEST(PerceptualModel, ShapingOffsetsFollowTheAllowedNoise) {
    // Four wide bands and a narrow one; offsets in scalefactor steps, where 2
    // steps follow each halving of the noise a band may take (at strength 1).
    struct Case {
        const char *what;
        double allowed[5];
        int32_t lines[5];
        double strength;
        int32_t range;
        double payback;
        int32_t offset[5];
    } cases[] = {
        {"equal noise: one step", {8, 8, 8, 8, 8}, {32, 32, 32, 32, 4}, 1, 15, 4, {0, 0, 0, 0, 0}},
        {"a band that takes 1/4 of the noise goes 4 steps finer",
         {8, 8, 8, 2, 8},
         {32, 32, 32, 32, 32},
         1,
         15,
         4,
         {0, 0, 0, -4, 0}},
        {"half strength: 2 steps",
         {8, 8, 8, 2, 8},
         {32, 32, 32, 32, 32},
         0.5,
         15,
         4,
         {0, 0, 0, -2, 0}},
        {"a band that may take more than the reference stays at it",
         {8, 8, 8, 800, 8},
         {32, 32, 32, 32, 32},
         1,
         15,
         4,
         {0, 0, 0, 0, 0}},
        {"the range bounds the offset",
         {8, 8, 8, 1e-6, 8},
         {32, 32, 32, 32, 32},
         1,
         15,
         4,
         {0, 0, 0, -15, 0}},
        {"a narrow band's offset moves too few bits for its symbol",
         {8, 8, 8, 8, 4},
         {32, 32, 32, 32, 4},
         1,
         15,
         4,
         {0, 0, 0, 0, 0}},
        {"... unless it moves far",
         {8, 8, 8, 8, 1.0 / 32},
         {32, 32, 32, 32, 4},
         1,
         15,
         4,
         {0, 0, 0, 0, -15}},
        {"bands that need no precision keep offset 0",
         {8, 0, 8, -1, 2},
         {32, 32, 32, 32, 32},
         1,
         15,
         4,
         {0, 0, 0, 0, -4}},
        {"strength 0: one step",
         {8, 1, 8, 2, 1e-3},
         {32, 32, 32, 32, 32},
         0,
         15,
         4,
         {0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        int32_t offset[5];
        shaping_offsets(c.allowed, c.lines, 5, c.strength, c.range, c.payback, offset);
        for (int b = 0; b < 5; ++b) EXPECT_EQ(offset[b], c.offset[b]) << c.what << ", band " << b;
    }
}

TEST(BlockSwitching, SequencesEnterAndLeaveShortRunsThroughTransitions) {
    const int32_t L = ONLY_LONG_SEQUENCE, A = LONG_START_SEQUENCE, S = EIGHT_SHORT_SEQUENCE,
                  P = LONG_STOP_SEQUENCE;
    struct Case {
        std::vector<bool> attack;
        std::vector<int32_t> seq;
    } cases[] = {
        {{0, 0, 1, 0, 0}, {L, A, S, P, L}},
        {{0, 0, 1, 1, 0, 0}, {L, A, S, S, P, L}},
        {{0, 0, 1, 0, 1, 0}, {L, A, S, S, S, P}},  // no long frame between short runs
        {{1, 0, 0}, {L, L, L}},                    // nothing can precede the first frame
        {{0, 1, 0, 1, 0, 0}, {A, S, S, S, P, L}},
        {{0, 0, 0, 1}, {L, L, A, S}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(choose_window_sequences(c.attack, ShortWindows::kAuto), c.seq);
    EXPECT_EQ(choose_window_sequences({0, 1, 0}, ShortWindows::kNever),
              (std::vector<int32_t>{L, L, L}));
    EXPECT_EQ(choose_window_sequences({0, 0}, ShortWindows::kAlways), (std::vector<int32_t>{S, S}));
}

TEST(BlockSwitching, AttackDetectionAndGrouping) {
    std::vector<double> quiet(2048), click(2048);
    for (int n = 0; n < 2048; ++n) quiet[n] = 3000 * std::sin(0.05 * n);
    click = quiet;
    for (int n = 1000; n < 1100; ++n) click[n] += (n % 2 ? 20000 : -20000);
    EXPECT_FALSE(frame_has_attack(quiet.data()));
    EXPECT_TRUE(frame_has_attack(click.data()));
    // Windows 0-2 quiet, 3 loud, 4-7 within a factor 8 of window 3: groups
    // {0,1,2} {3..7}, bits for windows 1..7 = 1 1 0 1 1 1 1. A window 7 that
    // falls further starts a group of its own.
    double e[8] = {1e3, 1.2e3, 0.9e3, 1e7, 5e6, 2e6, 1.5e6, 1.3e6};
    EXPECT_EQ(choose_grouping(e), 0x6F);
    e[7] = 0.7e6;
    EXPECT_EQ(choose_grouping(e), 0x6E);
    double flat[8] = {5, 5, 5, 5, 5, 5, 5, 5};
    EXPECT_EQ(choose_grouping(flat), 0x7F);
}

}  // namespace
}  // namespace kqbsac::writer

#include <algorithm>
#include <random>

#include "tables/band_tables.h"
#include "writer/frame_writer.h"
#include "writer/pcm_encoder.h"
#include "writer/psychoacoustic_model.h"

namespace kqbsac::writer {
namespace {

// The encoder's per-frame decisions on coefficients made to call for them.
TEST(EncoderDecisions, StereoNoiseAndScalefactors) {
    BandTables t;
    build_band_tables(48000, kFrameLen, &t);
    std::mt19937 rng(2);
    std::normal_distribution<double> g(0.0, 1.0);
    double tone[1024] = {}, noise[1024];
    for (int k = 0; k < 1024; ++k) noise[k] = 3000.0 * g(rng);
    tone[40] = 2e6;
    tone[41] = -1e6;

    // Identical channels: every band M/S, signalled as ms_mask_present 2.
    double same[2][1024];
    for (int k = 0; k < 1024; ++k) same[0][k] = same[1][k] = tone[k] + noise[k];
    EncoderOptions opt;
    FrameContent f;
    analyse_frame(FrameSignal{same, 2, 48000, ONLY_LONG_SEQUENCE, 0, 0}, opt, &f);
    EXPECT_EQ(f.header.ms_mask_present, 2);
    // With M/S off, or a silent right channel, no band is M/S.
    opt.ms = false;
    analyse_frame(FrameSignal{same, 2, 48000, ONLY_LONG_SEQUENCE, 0, 0}, opt, &f);
    EXPECT_EQ(f.header.ms_mask_present, 0);
    opt.ms = true;
    double left_only[2][1024] = {};
    for (int k = 0; k < 1024; ++k) left_only[0][k] = tone[k] + noise[k];
    analyse_frame(FrameSignal{left_only, 2, 48000, ONLY_LONG_SEQUENCE, 0, 0}, opt, &f);
    EXPECT_EQ(f.header.ms_mask_present, 0);

    // Right at half the left's amplitude above 6 kHz: intensity with position
    // 2 log2(4) = 4 there; the bands below stay L/R or M/S.
    double half[2][1024];
    for (int k = 0; k < 1024; ++k) {
        half[0][k] = tone[k] + noise[k];
        half[1][k] = 0.5 * half[0][k];
    }
    opt.intensity_hz = 6000;
    analyse_frame(FrameSignal{half, 2, 48000, ONLY_LONG_SEQUENCE, 0, 0}, opt, &f);
    EXPECT_EQ(f.header.ms_mask_present, 3);
    int intensity_bands = 0;
    for (int sfb = 0; sfb < f.header.max_sfb; ++sfb) {
        double centre = (t.swb_offset_long[sfb] + t.swb_offset_long[sfb + 1]) * 0.5 * 48000 / 2048;
        EXPECT_EQ(f.side.intensity_mode[sfb] != 0, centre >= 6000) << sfb;
        if (f.side.intensity_mode[sfb]) {
            ++intensity_bands;
            EXPECT_EQ(f.side.scalefactor[1][sfb], 4) << sfb;
            for (int k = t.swb_offset_long[sfb]; k < t.swb_offset_long[sfb + 1]; ++k)
                EXPECT_EQ(f.spectrum[1][k], 0);
        }
    }
    EXPECT_GT(intensity_bands, 5);
    opt.intensity_hz = 0;

    // Mono: white noise above 4 kHz is substituted (energy 2 log2 of its sum
    // of squares), the tone's band is not; every coded band shares one step.
    double mono[2][1024] = {};
    for (int k = 0; k < 1024; ++k) mono[0][k] = tone[k] + noise[k];
    opt.pns = true;
    analyse_frame(FrameSignal{mono, 1, 48000, ONLY_LONG_SEQUENCE, 0, 0}, opt, &f);
    ASSERT_EQ(f.header.pns_data_present, 1);
    int noise_bands = 0, coded_sf = -1;
    for (int sfb = 0; sfb < f.header.max_sfb; ++sfb) {
        if (f.side.noise_flag[0][sfb]) {
            ++noise_bands;
            EXPECT_GE(sfb, f.header.pns_start_sfb);
            double e = 0;
            for (int k = t.swb_offset_long[sfb]; k < t.swb_offset_long[sfb + 1]; ++k)
                e += noise[k] * noise[k];
            EXPECT_NEAR(f.side.scalefactor[0][sfb], 2 * std::log2(e), 0.6) << sfb;
        } else {
            if (coded_sf < 0) coded_sf = f.side.scalefactor[0][sfb];
            EXPECT_EQ(f.side.scalefactor[0][sfb], coded_sf) << sfb;
        }
    }
    EXPECT_GT(noise_bands, 10);
    EXPECT_EQ(f.side.noise_flag[0][10], 0);  // band of coefficients 40 and 41 (the tone)
    // Without noise bands, equal scalefactors need no symbols (model 0).
    opt.pns = false;
    analyse_frame(FrameSignal{mono, 1, 48000, ONLY_LONG_SEQUENCE, 0, 0}, opt, &f);
    EXPECT_EQ(f.header.pns_data_present, 0);
    EXPECT_EQ(f.header.base_scf_model[0], 0);
    EXPECT_EQ(f.header.enh_scf_model[0], 0);
}

// Noise shaping on a spectrum that falls 0.5 dB per band: the steps follow the
// masking threshold where that moves enough bits, and a shaped frame is
// still one the writer carries whole.
TEST(EncoderDecisions, ShapedStepsFollowTheMask) {
    BandTables t;
    build_band_tables(48000, kFrameLen, &t);
    std::mt19937 rng(5);
    std::normal_distribution<double> g(0.0, 1.0);
    double x[2][1024] = {};
    for (int sfb = 0; sfb < t.num_swb_long; ++sfb)
        for (int k = t.swb_offset_long[sfb]; k < t.swb_offset_long[sfb + 1]; ++k)
            x[0][k] = 1e7 * std::pow(10.0, -sfb / 40.0) * g(rng);
    for (int k = t.swb_offset_long[20]; k < t.swb_offset_long[21]; ++k) x[0][k] = 0;  // a gap
    FrameHeader h;
    h.sampling_rate = 48000;
    h.window_sequence = ONLY_LONG_SEQUENCE;
    derive_window_groups(&h);
    BandMasking mask[1];
    masking_thresholds(x[0], h, t, nullptr, mask);

    EncoderOptions opt;
    opt.rate_kbps = 48;
    auto scalefactors = [&](double strength, FrameContent *f) {
        opt.shaping = strength;
        analyse_frame(FrameSignal{x, 1, 48000, ONLY_LONG_SEQUENCE, 0, 0, mask}, opt, f);
        int32_t top = 0;
        for (int sfb = 0; sfb < f->header.max_sfb; ++sfb)
            top = std::max(top, f->side.scalefactor[0][sfb]);
        return top;
    };
    FrameContent flat, shaped;
    const int32_t flat_top = scalefactors(0, &flat);
    for (int sfb = 0; sfb < flat.header.max_sfb; ++sfb)
        EXPECT_EQ(flat.side.scalefactor[0][sfb], flat_top) << sfb;
    EXPECT_EQ(flat.header.base_scf_model[0], 0);

    const int32_t top = scalefactors(1, &shaped);
    ASSERT_GT(shaped.header.max_sfb, 38);
    int finer = 0;
    for (int sfb = 0; sfb < shaped.header.max_sfb; ++sfb) {
        const int32_t sf = shaped.side.scalefactor[0][sfb];
        const int lines = t.swb_offset_long[sfb + 1] - t.swb_offset_long[sfb];
        // Offsets below the channel's largest step are kept only where they
        // move enough bits: never in the four-line bands, never in the gap,
        // which codes nothing and so takes the largest step.
        if (lines == 4 || sfb == 20) {
            EXPECT_EQ(sf, top) << sfb;
        }
        if (sf < top) ++finer;
        // The quieter the band, the less noise it may take: steps do not
        // grow with frequency across the wide bands.
        if (sfb > 30) {
            EXPECT_LE(sf, shaped.side.scalefactor[0][sfb - 1]) << sfb;
        }
    }
    EXPECT_GT(finer, 3);
    EXPECT_NE(shaped.header.base_scf_model[0], 0);
    WrittenFrame w;
    ASSERT_EQ(write_frame(shaped, 0, &w), 0) << w.error;
    EXPECT_TRUE(w.complete);
}

// Values whose lowest planes the layers cut are rounded to the nearest value
// without them: the decoder, which takes zeros for the planes cut, then
// holds the nearest value it can.
TEST(EncoderDecisions, ValuesCutByTheLayersAreRoundedToWhatTheyKeep) {
    std::mt19937 rng(9);
    std::normal_distribution<double> g(0.0, 1.0);
    double x[2][1024] = {};
    for (int k = 0; k < 1024; ++k) x[0][k] = 2e5 * g(rng) / (1.0 + k / 64.0);
    EncoderOptions opt;
    opt.rate_kbps = 48;
    FrameContent whole, rounded;
    const FrameSignal in{x, 1, 48000, ONLY_LONG_SEQUENCE, 0, 0};
    analyse_frame(in, opt, &whole);
    uint8_t lost[2][1024] = {};
    for (int k = 0; k < 1024; ++k) lost[0][k] = static_cast<uint8_t>(k % 3);  // 0, 1 or 2 planes
    analyse_frame(in, opt, &rounded, 0.0, lost);
    BandTables t;
    build_band_tables(48000, kFrameLen, &t);
    int changed = 0;
    for (int sfb = 0; sfb < whole.header.max_sfb; ++sfb) {
        const int32_t sf = whole.side.scalefactor[0][sfb];
        ASSERT_EQ(rounded.side.scalefactor[0][sfb], sf);
        for (int k = t.swb_offset_long[sfb]; k < t.swb_offset_long[sfb + 1]; ++k) {
            const int32_t v = rounded.spectrum[0][k], w = whole.spectrum[0][k];
            const int32_t unit = 1 << lost[0][k];
            EXPECT_EQ(v % unit, 0) << k;
            if (w == 0 || unit == 1) {
                EXPECT_EQ(v, w) << k;  // nothing to round
                continue;
            }
            EXPECT_TRUE(v == 0 || (v < 0) == (x[0][k] < 0)) << k;
            // No other value without those planes comes nearer the input.
            const double err = std::fabs(dequantize(v, sf) - x[0][k]);
            const int32_t below = std::abs(w) / unit * unit;
            for (int32_t c : {below, below + unit})
                EXPECT_LE(err, std::fabs(dequantize(x[0][k] < 0 ? -c : c, sf) - x[0][k]) + 1e-6)
                    << k;
            changed += v != w;
        }
    }
    EXPECT_GT(changed, 50);
}

}  // namespace
}  // namespace kqbsac::writer

namespace kqbsac::writer {
namespace {

// Stereo and noise decisions band by band, on one long frame at 48 kHz
// whose bands are built for each answer.
struct StereoFrame {
    double coef[2][1024] = {};
    BandTables t;
    StereoFrame() { build_band_tables(48000, kFrameLen, &t); }
    // Fills the coefficients of bands [from, to) with the generator's values.
    template <typename Fn>
    void fill(int from, int to, Fn fn) {
        for (int k = t.swb_offset_long[from]; k < t.swb_offset_long[to]; ++k) fn(k);
    }
    int band_at(double hz) const {
        int sfb = 0;
        while (t.swb_offset_long[sfb + 1] * 48000.0 / 2048 <= hz) ++sfb;
        return sfb;
    }
};

TEST(EncoderDecisions, MidSideBandByBand) {
    std::mt19937 rng(7);
    auto sign = [&] { return (rng() & 1) ? 1.0 : -1.0; };
    StereoFrame s;
    const int split = s.band_at(3000), top = s.band_at(8000);
    // The same signal in both channels below 3 kHz; above, independent
    // channels (one on the even lines, the other on the odd ones), the
    // right at half the left's amplitude.
    s.fill(0, split, [&](int k) { s.coef[0][k] = s.coef[1][k] = 4000.0 * sign(); });
    s.fill(split, top, [&](int k) { s.coef[k & 1][k] = (k & 1 ? 2000.0 : 4000.0) * sign(); });
    EncoderOptions opt;
    FrameContent f;
    analyse_frame(FrameSignal{s.coef, 2, 48000, ONLY_LONG_SEQUENCE, 0, 0}, opt, &f);
    EXPECT_EQ(f.header.ms_mask_present, 1);
    for (int sfb = 0; sfb < top; ++sfb) EXPECT_EQ(f.side.ms_used[sfb] != 0, sfb < split) << sfb;
    // Channels of equal level made of a sum and a smaller difference that
    // is uncorrelated with it (correlation 1 and 0.6): every band M/S, and
    // with the bands above silent, the frame says so once
    // (ms_mask_present 2).
    for (double side : {0.0, 0.5}) {
        StereoFrame p;
        p.fill(0, top, [&](int k) {
            const double m = 3000.0 * sign(), d = side * (k & 1 ? m : -m);
            p.coef[0][k] = m + d;
            p.coef[1][k] = m - d;
        });
        analyse_frame(FrameSignal{p.coef, 2, 48000, ONLY_LONG_SEQUENCE, 0, 0}, opt, &f);
        EXPECT_EQ(f.header.ms_mask_present, 2) << side;
    }
    // With M/S off, L/R throughout.
    opt.ms = false;
    analyse_frame(FrameSignal{s.coef, 2, 48000, ONLY_LONG_SEQUENCE, 0, 0}, opt, &f);
    EXPECT_EQ(f.header.ms_mask_present, 0);
}

TEST(EncoderDecisions, IntensityForBandsOfOneSignal) {
    std::mt19937 rng(8);
    std::normal_distribution<double> g(0.0, 1.0);
    StereoFrame s;
    // From 5 kHz to 12 kHz: on the even bands one signal panned left (the
    // right at 0.4 of its amplitude), on the odd ones independent channels.
    const int from = s.band_at(5000), to = s.band_at(12000);
    for (int sfb = from; sfb < to; ++sfb)
        s.fill(sfb, sfb + 1, [&](int k) {
            s.coef[0][k] = 3000.0 * g(rng);
            s.coef[1][k] = sfb & 1 ? 3000.0 * g(rng) : 0.4 * s.coef[0][k];
        });
    EncoderOptions opt;
    opt.rate_kbps = 32;
    opt.intensity_hz = kIntensityHz;
    FrameContent f;
    analyse_frame(FrameSignal{s.coef, 2, 48000, ONLY_LONG_SEQUENCE, 0, 0}, opt, &f);
    ASSERT_EQ(f.header.ms_mask_present, 3);
    ASSERT_GE(f.header.max_sfb, to);
    int panned_above = 0;
    for (int sfb = from; sfb < to; ++sfb) {
        const bool above = band_centre_hz(f.header, s.t, sfb) >= kIntensityHz;
        const bool panned = (sfb & 1) == 0;
        EXPECT_EQ(f.side.intensity_mode[sfb] != 0, panned && above) << sfb;
        if (panned && above) {
            ++panned_above;
            EXPECT_EQ(f.side.scalefactor[1][sfb], 5) << sfb;  // 2 log2(1 / 0.4^2) = 5.3
        }
    }
    EXPECT_GT(panned_above, 3);
    // Off: no intensity band.
    opt.intensity_hz = 0;
    analyse_frame(FrameSignal{s.coef, 2, 48000, ONLY_LONG_SEQUENCE, 0, 0}, opt, &f);
    EXPECT_NE(f.header.ms_mask_present, 3);
    for (int sfb = 0; sfb < f.header.max_sfb; ++sfb) EXPECT_EQ(f.side.intensity_mode[sfb], 0);
}

TEST(EncoderDecisions, NoiseBandsOfCorrelatedChannels) {
    std::mt19937 rng(9);
    std::normal_distribution<double> g(0.0, 1.0);
    StereoFrame s;
    const int from = s.band_at(4000);
    // A tonal low band in both channels and, from 4 kHz, the same noise in
    // both at slightly different levels.
    s.coef[0][20] = s.coef[1][20] = 5e5;
    s.fill(from, s.t.num_swb_long, [&](int k) {
        double v = 1000.0 * g(rng);
        s.coef[0][k] = v;
        s.coef[1][k] = 0.9 * v + 50.0 * g(rng);
    });
    BandTables &t = s.t;
    double steady[64], rising[64];
    long_band_energies(s.coef, 2, t, steady);
    for (int sfb = 0; sfb < t.num_swb_long; ++sfb) rising[sfb] = 0.01 * steady[sfb];
    // Below 48 kbit/s per channel the noise bands are substituted in both
    // channels rather than coded as a sum and a difference; from 48 they
    // are coded, M/S, except at 48 where they hold steady from the frame
    // before (within 8 dB; here 0 dB, against 20 dB below).
    const struct {
        int32_t kbps;
        const double *previous;
        bool substituted;
    } cases[] = {
        {32, nullptr, true}, {48, nullptr, false}, {48, steady, true},
        {48, rising, false}, {64, steady, false},
    };
    EncoderOptions opt;
    opt.pns = true;
    FrameContent f;
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.kbps << (c.previous == steady ? " steady" : ""));
        opt.rate_kbps = c.kbps;
        FrameSignal in{s.coef, 2, 48000, ONLY_LONG_SEQUENCE, 0, 0};
        in.previous_energy = c.previous;
        analyse_frame(in, opt, &f);
        int noise = 0, ms = 0;
        for (int sfb = from; sfb < f.header.max_sfb; ++sfb) {
            EXPECT_EQ(f.side.noise_flag[0][sfb], f.side.noise_flag[1][sfb]) << sfb;
            EXPECT_FALSE(f.side.noise_flag[0][sfb] && f.side.ms_used[sfb]) << sfb;
            noise += f.side.noise_flag[0][sfb] != 0;
            ms += f.side.ms_used[sfb] != 0;
        }
        const int bands = f.header.max_sfb - from;
        ASSERT_GT(bands, 10);
        if (c.substituted) {
            EXPECT_EQ(f.header.pns_data_present, 1);
            EXPECT_GT(noise, bands * 3 / 4);
            EXPECT_EQ(f.side.noise_flag[0][0], 0);
        } else {
            EXPECT_EQ(noise, 0);
            EXPECT_EQ(ms, bands);
        }
    }
}

}  // namespace
}  // namespace kqbsac::writer
