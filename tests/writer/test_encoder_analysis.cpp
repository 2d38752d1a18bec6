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
    struct Case { double c; int32_t sf; int32_t x; } cases[] = {
        {0.0, 100, 0},         {1.0, 100, 1},        {-1.0, 100, -1},
        {1000.0, 100, 178},    // 1000^(3/4) = 177.8
        {1000.0, 104, 0},      // step 2: 500^(3/4), filled in below
        {std::pow(2.0, 4.0 / 3.0) * 16, 116, 2}, // step 16
        {0.3, 100, 0},        {-1e12, 100, -kMaxQuantized},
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
    EXPECT_EQ(intensity_position(4.0, 1.0, 30), 4);   // right at 2^(-4/4) amplitude: energy / 4
    EXPECT_EQ(intensity_position(1.0, 4.0, 30), -4);
    EXPECT_EQ(intensity_position(1e30, 1.0, 7), 7);
}

TEST(BlockSwitching, SequencesEnterAndLeaveShortRunsThroughTransitions) {
    const int32_t L = ONLY_LONG_SEQUENCE, A = LONG_START_SEQUENCE, S = EIGHT_SHORT_SEQUENCE,
                  P = LONG_STOP_SEQUENCE;
    struct Case { std::vector<bool> attack; std::vector<int32_t> seq; } cases[] = {
        {{0, 0, 1, 0, 0}, {L, A, S, P, L}},
        {{0, 0, 1, 1, 0, 0}, {L, A, S, S, P, L}},
        {{0, 0, 1, 0, 1, 0}, {L, A, S, S, S, P}},   // no long frame between short runs
        {{1, 0, 0}, {L, L, L}},                     // nothing can precede the first frame
        {{0, 1, 0, 1, 0, 0}, {A, S, S, S, P, L}},
        {{0, 0, 0, 1}, {L, L, A, S}},
    };
    for (const Case &c : cases) EXPECT_EQ(choose_window_sequences(c.attack, ShortWindows::kAuto), c.seq);
    EXPECT_EQ(choose_window_sequences({0, 1, 0}, ShortWindows::kNever), (std::vector<int32_t>{L, L, L}));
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
