// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "common/frame_header.h"
#include "tables/band_tables.h"
#include "writer/mdct.h"
#include "writer/perceptual_model.h"
#include "writer/psychoacoustic_model.h"

namespace kqbsac::writer {
namespace {

double db(double x) { return 10.0 * std::log10(x); }

struct Frame {
    FrameHeader h;
    BandTables t;
    std::vector<double> coef = std::vector<double>(1024);
};

// A long-window frame of 48 kHz input (2048 samples).
Frame long_frame(const std::vector<double> &x) {
    Frame f;
    f.h.sampling_rate = 48000;
    f.h.window_sequence = ONLY_LONG_SEQUENCE;
    derive_window_groups(&f.h);
    build_band_tables(48000, 1024, &f.t);
    forward_mdct_frame(x.data(), ONLY_LONG_SEQUENCE, 0, 0, f.coef.data());
    return f;
}

int band_of_hz(const Frame &f, double hz) {
    const int line = static_cast<int>(hz / 24000.0 * 1024);
    int sfb = 0;
    while (f.t.swb_offset_long[sfb + 1] <= line) ++sfb;
    return sfb;
}

TEST(PsychoacousticModel, ScalesAndSpreadingHaveTheirPublishedShape) {
    // Zwicker's Bark scale: 1 kHz lies at 8.5 Bark, 4 kHz near 17.3.
    EXPECT_NEAR(bark_of_hz(1000), 8.5, 0.05);
    EXPECT_NEAR(bark_of_hz(4000), 17.3, 0.2);
    // Schroeder's spreading: 0 dB at the masker, about 25 dB per Bark
    // below it and 10 dB per Bark above it far from it.
    EXPECT_NEAR(spreading_db(0), 0.0, 0.05);
    EXPECT_NEAR(spreading_db(-4) - spreading_db(-5), 24.0, 1.0);
    EXPECT_NEAR(spreading_db(5) - spreading_db(6), 10.0, 0.5);
    // Terhardt's threshold in quiet: about 3.4 dB SPL at 1 kHz, lowest
    // (near -5 dB) around 3.3 kHz, steep at the ends.
    EXPECT_NEAR(absolute_threshold_db(1000), 3.4, 0.1);
    EXPECT_NEAR(absolute_threshold_db(3300), -5.0, 0.3);
    EXPECT_GT(absolute_threshold_db(100), 20.0);
    EXPECT_GT(absolute_threshold_db(16000), 60.0);
}

TEST(PsychoacousticModel, ToneMasksItsNeighboursByTheExpectedAmount) {
    // One spectral line at 1 kHz (a tone of about -4.5 dBFS, without the
    // window's leakage): its band hides noise 14.5 + z dB below it (z = 8.5
    // Bark); 3 Bark above, the spreading (-21 dB) and the offset there
    // leave about -47 dB; 3 Bark below, the steep side (-51 dB) leaves far
    // less; far away only the threshold in quiet remains.
    Frame f = long_frame(std::vector<double>(2048, 0.0));
    std::fill(f.coef.begin(), f.coef.end(), 0.0);
    f.coef[42] = 1e7;  // 42 * 23.4 Hz: 984 Hz
    BandMasking m;
    masking_thresholds(f.coef.data(), f.h, f.t, nullptr, &m);
    const int k = band_of_hz(f, 984);
    const double tone = m.energy[0][k];
    ASSERT_DOUBLE_EQ(tone, 1e14);
    const double zk = bark_of_hz(band_centre_hz(f.h, f.t, k));
    EXPECT_NEAR(db(m.threshold[0][k] / tone), -(14.5 + zk), 0.5);
    auto band_at_bark = [&](double z) {
        int best = 0;
        for (int s = 0; s < f.t.num_swb_long; ++s)
            if (std::fabs(bark_of_hz(band_centre_hz(f.h, f.t, s)) - z) <
                std::fabs(bark_of_hz(band_centre_hz(f.h, f.t, best)) - z))
                best = s;
        return best;
    };
    const int above = band_at_bark(zk + 3), below = band_at_bark(zk - 3);
    const double smr_above = db(m.threshold[0][above] / tone);
    EXPECT_GT(smr_above, -52.0);
    EXPECT_LT(smr_above, -42.0);
    EXPECT_LT(db(m.threshold[0][below] / tone), smr_above - 20.0);
    const int far = band_of_hz(f, 12000);
    EXPECT_DOUBLE_EQ(m.threshold[0][far], m.absolute[0][far]);
}

TEST(PsychoacousticModel, NoiseMasksMoreThanATone) {
    // White noise hides noise about 5.5 dB below itself (a little more with
    // its neighbours' spreading); a tone of the same band energy much less.
    std::mt19937 rng(7);
    std::normal_distribution<double> g(0.0, 3000.0);
    std::vector<double> noise(2048), tone(2048);
    for (double &v : noise) v = g(rng);
    for (int n = 0; n < 2048; ++n) tone[n] = 10000.0 * std::sin(2 * M_PI * 2000.0 * n / 48000.0);
    Frame fn = long_frame(noise), ft = long_frame(tone);
    BandMasking mn, mt;
    masking_thresholds(fn.coef.data(), fn.h, fn.t, nullptr, &mn);
    masking_thresholds(ft.coef.data(), ft.h, ft.t, nullptr, &mt);
    const int k = band_of_hz(fn, 2000);
    const double noise_smr = db(mn.threshold[0][k] / mn.energy[0][k]);
    EXPECT_GT(noise_smr, -7.0);
    EXPECT_LT(noise_smr, 0.0);
    const double tone_smr = db(mt.threshold[0][k] / mt.energy[0][k]);
    EXPECT_LT(tone_smr, noise_smr - 12.0);
}

TEST(PsychoacousticModel, SilenceLeavesTheThresholdInQuiet) {
    // Nothing to mask: every band's threshold is its threshold in quiet,
    // which per line is lowest in the ear's most sensitive region.
    for (int32_t ws : {ONLY_LONG_SEQUENCE, EIGHT_SHORT_SEQUENCE}) {
        Frame f = long_frame(std::vector<double>(2048, 0.0));
        f.h.window_sequence = ws;
        f.h.scale_factor_grouping = 0x5B;  // groups of 1, 2, 2, 1, 2 windows
        derive_window_groups(&f.h);
        std::fill(f.coef.begin(), f.coef.end(), 0.0);
        BandMasking m;
        MaskingMemory memory;
        masking_thresholds(f.coef.data(), f.h, f.t, &memory, &m);
        const int nb = ws == EIGHT_SHORT_SEQUENCE ? f.t.num_swb_short : f.t.num_swb_long;
        const int16_t *off =
            ws == EIGHT_SHORT_SEQUENCE ? f.t.swb_offset_short : f.t.swb_offset_long;
        double lowest = 1e300, lowest_hz = 0;
        for (int g = 0; g < f.h.num_window_groups; ++g)
            for (int sfb = 0; sfb < nb; ++sfb) {
                EXPECT_EQ(m.energy[g][sfb], 0.0);
                EXPECT_DOUBLE_EQ(m.threshold[g][sfb], m.absolute[g][sfb]);
                EXPECT_GT(m.absolute[g][sfb], 0.0);
                const double per_line =
                    m.absolute[g][sfb] / (off[sfb + 1] - off[sfb]) / f.h.window_group_length[g];
                if (per_line < lowest) lowest = per_line, lowest_hz = band_centre_hz(f.h, f.t, sfb);
            }
        EXPECT_GT(lowest_hz, 2000.0) << ws;
        EXPECT_LT(lowest_hz, 5000.0) << ws;
    }
}

TEST(PsychoacousticModel, PreEchoControlHoldsAnOnsetsThresholdNearTheFrameBefore) {
    // A quiet noise frame, then one 40 dB louder: with the memory the loud
    // frame's thresholds rise at most 3 dB (a factor 2) over the quiet one's;
    // without it they follow the level. A short-window frame between lets
    // the next long frame start afresh.
    std::mt19937 rng(3);
    std::normal_distribution<double> g(0.0, 1.0);
    std::vector<double> quiet(2048), loud(2048);
    for (int n = 0; n < 2048; ++n) {
        quiet[n] = 30.0 * g(rng);
        loud[n] = 3000.0 * g(rng);
    }
    Frame fq = long_frame(quiet), fl = long_frame(loud);
    MaskingMemory memory;
    BandMasking mq, ml, free_ml;
    masking_thresholds(fq.coef.data(), fq.h, fq.t, &memory, &mq);
    masking_thresholds(fl.coef.data(), fl.h, fl.t, &memory, &ml);
    masking_thresholds(fl.coef.data(), fl.h, fl.t, nullptr, &free_ml);
    int held = 0;
    for (int sfb = 0; sfb < fl.t.num_swb_long; ++sfb) {
        EXPECT_LE(ml.threshold[0][sfb], std::max(2.0 * mq.threshold[0][sfb], ml.absolute[0][sfb]))
            << sfb;
        if (mq.threshold[0][sfb] > 2 * mq.absolute[0][sfb] &&
            free_ml.threshold[0][sfb] > 100 * free_ml.absolute[0][sfb]) {
            EXPECT_GT(db(free_ml.threshold[0][sfb] / ml.threshold[0][sfb]), 30.0) << sfb;
            ++held;
        }
    }
    EXPECT_GE(held, 20);  // the bands above the threshold in quiet in both frames
    Frame fs = fq;
    fs.h.window_sequence = EIGHT_SHORT_SEQUENCE;
    derive_window_groups(&fs.h);
    BandMasking ms, after;
    masking_thresholds(fs.coef.data(), fs.h, fs.t, &memory, &ms);
    EXPECT_FALSE(memory.valid);
    masking_thresholds(fl.coef.data(), fl.h, fl.t, &memory, &after);
    for (int sfb = 0; sfb < fl.t.num_swb_long; ++sfb)
        EXPECT_DOUBLE_EQ(after.threshold[0][sfb], free_ml.threshold[0][sfb]) << sfb;
}

}  // namespace
}  // namespace kqbsac::writer
