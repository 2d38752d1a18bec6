// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "frame_fixture.h"
#include "spectral/noise_substitution.h"

namespace kqbsac {
namespace {

// The generator, written out: state x 1664525 + 1013904223 mod 2^32; a
// value is the state's high half as a signed number.
struct Lcg {
    uint32_t state = 0;
    int32_t next() {
        // The 64-bit product cannot overflow, and the cast back to 32 bits is the reduction mod
        // 2^32.
        state = static_cast<uint32_t>(state * 1664525ull + 1013904223ull);
        // The shift keeps the sign, so values lie in -32768..32767. From state 0 the first state
        // is 1013904223, whose high half is 15470.
        return static_cast<int32_t>(state) >> 16;
    }
};

// State after a number of draws from a seed. The tests use it to state how many values the code
// under test has consumed, since one value is one step.
uint32_t lcg_after(uint32_t state, int steps) {
    Lcg g{state};
    for (int k = 0; k < steps; ++k) g.next();
    return g.state;
}

// Sums in double because the squares of 32-bit values soon leave the integer range.
double energy(const int32_t *v, int n) {
    double e = 0;
    for (int k = 0; k < n; ++k) e += static_cast<double>(v[k]) * v[k];
    return e;
}

// v is a positive multiple of the raw values raw[0..n) (up to rounding).
void expect_scaled_copy(const int32_t *v, const int32_t *raw, int n, const char *what) {
    // Least-squares fit of v to raw: the gain is the dot product of the two over the energy of
    // raw. An all-zero raw gives 0/0, which the check below rejects.
    double num = 0, den = 0;
    for (int k = 0; k < n; ++k) {
        num += static_cast<double>(v[k]) * raw[k];
        den += static_cast<double>(raw[k]) * raw[k];
    }
    const double gain = num / den;
    // A fatal failure leaves this helper but not the test that called it, so the caller goes on to
    // its next check.
    ASSERT_GT(gain, 0.0) << what;
    // Allows one unit for rounding plus 0.1% of the value, which covers quiet and loud bands
    // alike.
    for (int k = 0; k < n; ++k)
        EXPECT_NEAR(v[k], gain * raw[k], 1.0 + 1e-3 * std::fabs(v[k])) << what << k;
}

// Every test sets the process-wide generator state it starts from.
void reset_generator(uint32_t noise_seed = 0) {
    // Replaces the whole state, saved band seeds included, so the order in which tests run does
    // not matter.
    NoiseGeneratorState s;
    s.noise_seed = noise_seed;
    set_noise_state_for_test(s);
}

// The generator is the well-known 32-bit LCG (multiplier 1664525, increment
// 1013904223), whose sequence from 0 is published.
TEST(NoiseGenerator, SequenceFromZero) {
    uint32_t s = 0;
    for (uint32_t want : {1013904223u, 1196435762u, 3519870697u, 2868466484u, 1649599747u}) {
        // The return value is the full 32-bit state, not the signed high half that Lcg::next()
        // gives.
        EXPECT_EQ(next_noise(&s), want);
        EXPECT_EQ(s, want);
    }
}

TEST(NoiseGenerator, InverseSqrt) {
    // The argument is Q30 and the result Q29: 1 << 28 is 0.25, whose inverse root 2 would be 1 <<
    // 30. The result falls 160 short, and the test pins that exact value.
    EXPECT_EQ(inverse_sqrt_q29(1 << 28), (1 << 30) - 160);
    EXPECT_EQ(inverse_sqrt_q29((1 << 30) - 1), 1 << 29);
    // Covers the range 0.25 to just under 1.0 in Q30, in about 8150 steps.
    for (int64_t a = 1 << 28; a < (1 << 30); a += 98765) {
        const double want = 536870912.0 / std::sqrt(a / 1073741824.0);
        // Four Newton steps from 3 - 2x leave up to about 6e-4 near x = 1/2.
        EXPECT_NEAR(inverse_sqrt_q29(static_cast<int32_t>(a)), want, 1e-3 * want) << a;
    }
}

TEST(NoiseNormalize, WorkedBands) {
    int32_t raw[16];
    Lcg g;
    for (int32_t &v : raw) v = g.next();
    EXPECT_EQ(raw[0], 15470);

    int32_t v[16];
    std::copy(raw, raw + 16, v);
    normalize_noise_band(v, 16, 40);
    // Noise energy 40 asks for a band energy of 1024 x 2^(40/2) = 2^30.
    EXPECT_NEAR(energy(v, 16), std::ldexp(1.0, 30), 0.01 * std::ldexp(1.0, 30));
    expect_scaled_copy(v, raw, 16, "ne 40");

    std::copy(raw, raw + 16, v);
    normalize_noise_band(v, 16, 0);
    // At noise energy 0 the target is 1024 and the values are single digits, so the rounding
    // shows. They are rounded down, which makes negative ones larger in size, and the energy comes
    // out as 1085.
    EXPECT_EQ(v[0], 5);
    EXPECT_EQ(v[1], 6);
    EXPECT_EQ(v[2], -5);
    EXPECT_EQ(v[3], -9);
    EXPECT_EQ(energy(v, 16), 1085.0);
}

TEST(NoiseNormalize, EnergyFollowsNoiseEnergy) {
    for (int n : {4, 16, 96}) {
        std::vector<int32_t> raw(n);
        // A different seed for each width, so the widths do not share one noise sequence.
        Lcg g{static_cast<uint32_t>(n) * 7919u};
        for (int32_t &v : raw) v = g.next();
        // Below about 30 truncation adds energy; from the mid-90s the
        // shift limit caps the level.
        for (int32_t ne = 30; ne <= 94; ++ne) {
            std::vector<int32_t> v = raw;
            normalize_noise_band(v.data(), n, ne);
            // The target is the energy of the whole band whatever its width. Two steps of ne
            // double it.
            const double want = 1024.0 * std::pow(2.0, ne / 2.0);
            EXPECT_NEAR(energy(v.data(), n) / want, 1.0, 0.01) << "n " << n << " ne " << ne;
        }
    }
    // A band without energy has no gain that could reach the target, and must come out as zeros.
    int32_t zeros[4] = {0, 0, 0, 0};
    normalize_noise_band(zeros, 4, 60);
    for (int32_t z : zeros) EXPECT_EQ(z, 0);
    // With a width of 0 the value behind the pointer must stay as it was.
    int32_t one[1] = {77};
    normalize_noise_band(one, 0, 60);
    EXPECT_EQ(one[0], 77);
}

struct PnsFrame {
    BandTables bands = bands_for(48000);
    FrameHeader h;
    SideInfo side;
    int32_t spec[2][1024];
    // Every position starts with its own marker, 1000 + p, in both channels. untouched() looks for
    // these markers, so anything written shows up by position.
    PnsFrame(const FrameHeader &header) : h(header) {
        h.pns_data_present = 1;
        for (int ch = 0; ch < 2; ++ch)
            for (int p = 0; p < 1024; ++p) spec[ch][p] = 1000 + p;
    }
    void run() { apply_noise_substitution(h, spec, side, bands); }
    bool untouched(int ch, int first, int end) const {
        for (int p = first; p < end; ++p)
            if (spec[ch][p] != 1000 + p) return false;
        return true;
    }
};

TEST(NoiseSubstitution, LongBandTakesTheRunningSequence) {
    reset_generator();
    PnsFrame f(long_frame(10));
    const int first = f.bands.swb_offset_long[8], end = f.bands.swb_offset_long[9];  // 4 wide
    f.side.noise_flag[0][8] = 1;
    f.side.noise_mode[3] = 1;  // a mode without a flag changes nothing
    // In a noise band the scalefactor entry carries the noise energy.
    f.side.scalefactor[0][8] = 60;
    f.run();
    int32_t raw[4];
    Lcg g;
    for (int32_t &v : raw) v = g.next();
    expect_scaled_copy(f.spec[0] + first, raw, 4, "band 8");
    // Noise energy 60 gives 1024 x 2^30, or 2^40 over the four coefficients.
    EXPECT_NEAR(energy(f.spec[0] + first, 4), 1024.0 * std::ldexp(1.0, 30),
                0.01 * std::ldexp(1024.0, 30));
    EXPECT_TRUE(f.untouched(0, 0, first));
    EXPECT_TRUE(f.untouched(0, end, 1024));
    EXPECT_TRUE(f.untouched(1, 0, 1024));
    const NoiseGeneratorState s = noise_state_for_test();
    EXPECT_EQ(s.noise_seed, lcg_after(0, 4));
    // The saved seed is the state from before the band's stretch, here still the 0 of the reset.
    EXPECT_EQ(s.band_seed[8], 0u);
}

TEST(NoiseSubstitution, ChannelsOfOneBand) {
    // noise_mode 0: two stretches of the running sequence, band_seed left at
    // the start of channel 1's.
    reset_generator(12345);
    PnsFrame f(long_frame(4));
    f.side.noise_flag[0][2] = f.side.noise_flag[1][2] = 1;
    f.side.scalefactor[0][2] = f.side.scalefactor[1][2] = 50;
    f.run();
    Lcg g{12345};
    int32_t raw[8];
    for (int32_t &v : raw) v = g.next();
    // Band 2 starts at coefficient 8, as bands 0 to 2 are 4 wide.
    expect_scaled_copy(f.spec[0] + 8, raw, 4, "ch 0");
    expect_scaled_copy(f.spec[1] + 8, raw + 4, 4, "ch 1");
    NoiseGeneratorState s = noise_state_for_test();
    EXPECT_EQ(s.noise_seed, lcg_after(12345, 8));
    EXPECT_EQ(s.band_seed[2], lcg_after(12345, 4));

    // noise_mode 1: both channels continue the band's saved sequence,
    // channel 1 where channel 0 stopped; the running state stays.
    s.band_seed[2] = 777;
    // The running state is carried over from the first frame, 8 steps past 12345. Only the seed of
    // band 2 is new.
    set_noise_state_for_test(s);
    PnsFrame m(long_frame(4));
    m.side.noise_flag[0][2] = m.side.noise_flag[1][2] = 1;
    m.side.noise_mode[2] = 1;
    m.run();
    Lcg saved{777};
    for (int32_t &v : raw) v = saved.next();
    expect_scaled_copy(m.spec[0] + 8, raw, 4, "mode 1 ch 0");
    expect_scaled_copy(m.spec[1] + 8, raw + 4, 4, "mode 1 ch 1");
    const NoiseGeneratorState after = noise_state_for_test();
    // Still the 8 steps of the first frame: mode 1 draws nothing from the running state.
    EXPECT_EQ(after.noise_seed, lcg_after(12345, 8));
    // The saved seed is written back after each channel, so 4 + 4 steps from 777 remain.
    EXPECT_EQ(after.band_seed[2], lcg_after(777, 8));
}

TEST(NoiseSubstitution, MonoAndFramesWithoutNoiseLeaveEverything) {
    reset_generator(99);
    PnsFrame f(long_frame(4, 1));
    f.side.noise_flag[0][0] = f.side.noise_flag[1][0] = 1;
    f.h.pns_data_present = 0;
    f.run();
    EXPECT_TRUE(f.untouched(0, 0, 1024));
    EXPECT_EQ(noise_state_for_test().noise_seed, 99u);
    f.h.pns_data_present = 1;
    f.run();  // one channel: channel 1's flag is not read
    EXPECT_FALSE(f.untouched(0, 0, 4));
    EXPECT_TRUE(f.untouched(1, 0, 1024));
    // One band of 4 values was drawn. Reading channel 1's flag as well would have made it 8.
    EXPECT_EQ(noise_state_for_test().noise_seed, lcg_after(99, 4));
}

TEST(NoiseSubstitution, ShortWindowsFillEveryWindowOfTheGroup) {
    reset_generator();
    const int32_t max_sfb = 2;
    PnsFrame f(short_frame(max_sfb, {3, 1, 4}));
    const int16_t *off = f.bands.swb_offset_short;  // bands 0 and 1 are 4 wide
    // Side information is packed with max_sfb entries per group, so group g, band b is at g *
    // max_sfb + b.
    f.side.noise_flag[0][0 * max_sfb + 0] = 1;      // group 0, band 0: windows 0..2
    f.side.noise_flag[0][1 * max_sfb + 1] = 1;      // group 1, band 1: window 3
    f.side.scalefactor[0][0] = 40;
    // Index 3 is group 1, band 1 (1 * 2 + 1).
    f.side.scalefactor[0][3] = 70;
    f.run();
    // Groups, windows and bands ascending, one stretch per window.
    Lcg g;
    // The order of this list matters: each entry takes the next 4 values of the same sequence.
    struct {
        int window, sfb, ne;
    } filled[] = {{0, 0, 40}, {1, 0, 40}, {2, 0, 40}, {3, 1, 70}};
    int covered = 0;
    for (const auto &c : filled) {
        int32_t raw[4];
        for (int32_t &v : raw) v = g.next();
        // Short windows lie 128 coefficients apart, and the band offsets count from the start of a
        // window.
        const int32_t *band = f.spec[0] + 128 * c.window + off[c.sfb];
        expect_scaled_copy(band, raw, 4, "short band");
        EXPECT_NEAR(energy(band, 4), 1024.0 * std::pow(2.0, c.ne / 2.0),
                    0.01 * 1024.0 * std::pow(2.0, c.ne / 2.0))
            << "window " << c.window;
        covered += 4;
    }
    // Counting the changed positions shows that nothing outside the four listed bands was written.
    int changed = 0;
    for (int p = 0; p < 1024; ++p) changed += f.spec[0][p] != 1000 + p;
    EXPECT_EQ(changed, covered);
    EXPECT_TRUE(f.untouched(1, 0, 1024));
    const NoiseGeneratorState s = noise_state_for_test();
    EXPECT_EQ(s.noise_seed, lcg_after(0, 16));
    // The three windows of group 0 share one seed entry and overwrite it in turn with the states
    // after 0, 4 and 8 draws, so the last one stays.
    EXPECT_EQ(s.band_seed[0], lcg_after(0, 8));  // before window 2's stretch
    EXPECT_EQ(s.band_seed[3], lcg_after(0, 12));
}

TEST(NoiseSubstitution, InstancesOnSeveralThreads) {
    reset_generator(4242);
    constexpr int kThreads = 4;
    constexpr int kFrames = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([] {
            // Each thread has its own frame, so the generator state is what the threads share.
            PnsFrame f(long_frame(49));
            // The 49 long bands at 48000 span all 1024 coefficients, which gives the draw count
            // below.
            for (int b = 0; b < 49; ++b) {
                f.side.noise_flag[0][b] = f.side.noise_flag[1][b] = 1;
                f.side.scalefactor[0][b] = f.side.scalefactor[1][b] = 60;
            }
            for (int k = 0; k < kFrames; ++k) f.run();
        });
    }
    // The state is read after every thread has finished.
    for (std::thread &t : threads) t.join();
    // Every frame draws 2 x 1024 values from the running state; none lost.
    EXPECT_EQ(noise_state_for_test().noise_seed, lcg_after(4242, kThreads * kFrames * 2048));
}

}  // namespace
}  // namespace kqbsac
