// SPDX-License-Identifier: BSD-2-Clause
// Channel synthesis against a double-precision reference of the same
// coefficients: the standard inverse MDCT with factor 2/N, the sine and
// Kaiser-Bessel-derived windows of the four window sequences, overlap-add,
// divided by 32. Plus the exact rules: rounding and saturation of the PCM,
// and the parts of a frame that come from the old overlap alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "../support/kernels.h"
#include "common/frame_header.h"
#include "filterbank/synthesis.h"
#include "reference_windows.h"

namespace kqbsac {
namespace {

using testing_ref::kPi;
using testing_ref::make_window;

// x[n] = 2/N sum_k X[k] cos(2 pi / N (n + n0)(k + 1/2)), n0 = (N/2 + 1)/2,
// for a window of length N (N/2 coefficients).
std::vector<double> standard_imdct(const int32_t *coef, int len) {
    std::vector<double> cosine(4 * len);
    for (int p = 0; p < 4 * len; ++p) cosine[p] = std::cos(kPi * p / (2.0 * len));
    std::vector<double> x(len);
    for (int n = 0; n < len; ++n) {
        double sum = 0.0;
        const int64_t a = 2 * n + len / 2 + 1;
        for (int k = 0; k < len / 2; ++k) sum += coef[k] * cosine[(a * (2 * k + 1)) % (4 * len)];
        x[n] = 2.0 / len * sum;
    }
    return x;
}

struct Reference {
    std::vector<double> overlap = std::vector<double>(1024, 0.0);

    // PCM of one frame before rounding (the reconstruction divided by 32).
    std::vector<double> frame(const std::vector<int32_t> &spec, int seq, int shape, int prev) {
        std::vector<double> z(2048, 0.0);
        if (seq == EIGHT_SHORT_SEQUENCE) {
            const std::vector<double> left_prev = make_window(256, prev);
            const std::vector<double> cur = make_window(256, shape);
            for (int w = 0; w < 8; ++w) {
                const std::vector<double> x = standard_imdct(spec.data() + 128 * w, 256);
                const std::vector<double> &left = w == 0 ? left_prev : cur;
                for (int n = 0; n < 256; ++n)
                    z[448 + 128 * w + n] += x[n] * (n < 128 ? left[n] : cur[n]);
            }
        } else {
            const std::vector<double> x = standard_imdct(spec.data(), 2048);
            const std::vector<double> long_prev = make_window(2048, prev);
            const std::vector<double> long_cur = make_window(2048, shape);
            const std::vector<double> short_prev = make_window(256, prev);
            const std::vector<double> short_cur = make_window(256, shape);
            for (int n = 0; n < 2048; ++n) {
                double w = 0.0;
                if (n < 1024) {
                    if (seq != LONG_STOP_SEQUENCE)
                        w = long_prev[n];
                    else if (n < 448)
                        w = 0.0;
                    else if (n < 576)
                        w = short_prev[n - 448];
                    else
                        w = 1.0;
                } else {
                    if (seq != LONG_START_SEQUENCE)
                        w = long_cur[n];
                    else if (n < 1472)
                        w = 1.0;
                    else if (n < 1600)
                        w = short_cur[n - 1472 + 128];
                    else
                        w = 0.0;
                }
                z[n] = x[n] * w;
            }
        }
        std::vector<double> pcm(1024);
        for (int n = 0; n < 1024; ++n) {
            pcm[n] = (overlap[n] + z[n]) / 32.0;
            overlap[n] = z[1024 + n];
        }
        return pcm;
    }
};

struct Frame {
    int seq, shape;
};

struct Channel {
    std::vector<int32_t> overlap = std::vector<int32_t>(1024, 0);
    std::vector<int16_t> pcm = std::vector<int16_t>(1024, 0);
    int prev_shape = 0;

    void run(std::vector<int32_t> spec, const Frame &f) {
        synthesize_channel(testing::synthesis_kernels(), spec.data(), pcm.data(), overlap.data(),
                           f.seq, f.shape, prev_shape);
        prev_shape = f.shape;
    }
};

std::vector<int32_t> random_spectrum(std::mt19937 &rng, int32_t amplitude) {
    std::uniform_int_distribution<int32_t> d(-amplitude, amplitude);
    std::vector<int32_t> s(1024);
    for (int32_t &v : s) v = d(rng);
    return s;
}

TEST(SynthesizeChannel, MatchesReferenceSynthesis) {
    constexpr Frame L0{ONLY_LONG_SEQUENCE, 0}, L1{ONLY_LONG_SEQUENCE, 1};
    constexpr Frame A0{LONG_START_SEQUENCE, 0}, A1{LONG_START_SEQUENCE, 1};
    constexpr Frame S0{EIGHT_SHORT_SEQUENCE, 0}, S1{EIGHT_SHORT_SEQUENCE, 1};
    constexpr Frame P0{LONG_STOP_SEQUENCE, 0}, P1{LONG_STOP_SEQUENCE, 1};
    struct Case {
        const char *name;
        int32_t amplitude;
        std::vector<Frame> frames;
    } cases[] = {
        {"two long sine frames", 1 << 23, {L0, L0}},
        // long -> start -> short -> stop -> long, twice, with the shape
        // changing at every kind of boundary (both halves of each sequence
        // see both shapes).
        {"transitions and shape changes",
         1 << 23,
         {L0, A1, S1, S0, P1, L0, L1, A0, S1, P0, L1, L0}},
        // Loud enough that many samples saturate.
        {"saturating frames", 1 << 27, {L1, A0, S0, P1, L1}},
    };
    std::mt19937 rng(99);
    for (const Case &c : cases) {
        Reference ref;
        Channel ch;
        for (std::size_t f = 0; f < c.frames.size(); ++f) {
            const std::vector<int32_t> spec = random_spectrum(rng, c.amplitude);
            const std::vector<double> want =
                ref.frame(spec, c.frames[f].seq, c.frames[f].shape, ch.prev_shape);
            ch.run(spec, c.frames[f]);
            double worst = 0.0;
            int at = 0;
            for (int n = 0; n < 1024; ++n) {
                const double clamped = std::clamp(want[n], -32768.0, 32767.0);
                const double e = std::fabs(ch.pcm[n] - clamped);
                if (e > worst) {
                    worst = e;
                    at = n;
                }
            }
            EXPECT_LE(worst, 1.0) << c.name << ", frame " << f << ", sample " << at << ": "
                                  << ch.pcm[at] << " vs " << want[at];
        }
    }
}

TEST(SynthesizeChannel, ZeroFrameAfterZeroFrameIsSilent) {
    for (int seq = 0; seq < 4; ++seq) {
        for (int shape = 0; shape < 2; ++shape) {
            Channel ch;
            ch.prev_shape = 1 - shape;
            std::fill(ch.pcm.begin(), ch.pcm.end(), int16_t{77});
            ch.run(std::vector<int32_t>(1024, 0), Frame{seq, shape});
            for (int n = 0; n < 1024; ++n) {
                ASSERT_EQ(ch.pcm[n], 0) << "sequence " << seq << " at " << n;
                ASSERT_EQ(ch.overlap[n], 0) << "sequence " << seq << " at " << n;
            }
        }
    }
}

TEST(SynthesizeChannel, OutOfRangeSequenceAndShapeStayInBounds) {
    // A shape other than 0 selects the KBD window and an unknown window
    // sequence synthesises as ONLY_LONG_SEQUENCE.
    struct Case {
        Frame odd, same;
        int odd_prev, same_prev;
    } cases[] = {
        {{ONLY_LONG_SEQUENCE, 5}, {ONLY_LONG_SEQUENCE, 1}, -3, 1},
        {{EIGHT_SHORT_SEQUENCE, -1}, {EIGHT_SHORT_SEQUENCE, 1}, 9, 1},
        {{7, 0}, {ONLY_LONG_SEQUENCE, 0}, 0, 0},
        {{-2, 1}, {ONLY_LONG_SEQUENCE, 1}, 1, 1},
    };
    std::mt19937 rng(11);
    for (const Case &c : cases) {
        const std::vector<int32_t> spec = random_spectrum(rng, 1 << 22);
        Channel odd, same;
        odd.prev_shape = c.odd_prev;
        same.prev_shape = c.same_prev;
        odd.run(spec, c.odd);
        same.run(spec, c.same);
        EXPECT_EQ(odd.pcm, same.pcm) << c.odd.seq << "/" << c.odd.shape;
        EXPECT_EQ(odd.overlap, same.overlap) << c.odd.seq << "/" << c.odd.shape;
    }
}

TEST(SynthesizeChannel, OutputRoundsAndSaturates) {
    // With a zero spectrum every PCM sample is the rounded old overlap:
    // (v + 4) >> 3, saturated to 16 bits. Each value is placed once in the
    // first half and once in the second half, which use different rules.
    struct Case {
        int32_t v;
        int16_t pcm;
    } cases[] = {
        {3, 0},
        {4, 1},
        {-4, 0},
        {-5, -1},
        {11, 1},
        {12, 2},
        {-12, -1},
        {-13, -2},
        {1 << 18, 32767},
        {-(1 << 18) - 16, -32768},
        {262139, 32767},
        {262140, 32767},
        {-262148, -32768},
        {-262149, -32768},
        {-262140, -32767},
        {INT32_MAX - 4, 32767},
        {INT32_MIN, -32768},
    };
    Channel ch;
    int i = 0;
    for (const Case &c : cases) {
        ch.overlap[i] = c.v;
        ch.overlap[1023 - i] = c.v;
        ++i;
    }
    ch.run(std::vector<int32_t>(1024, 0), Frame{ONLY_LONG_SEQUENCE, 0});
    i = 0;
    for (const Case &c : cases) {
        EXPECT_EQ(ch.pcm[i], c.pcm) << c.v;
        EXPECT_EQ(ch.pcm[1023 - i], c.pcm) << c.v;
        ++i;
    }
}

TEST(SynthesizeChannel, StartAndShortFramesKeepTheirTailZero) {
    // LONG_START keeps y[512..959] / 2 as the flat part of the overlap and
    // zero from 576; EIGHT_SHORT ends at 1599, so overlap[576..1023] is zero
    // as well. EIGHT_SHORT and LONG_STOP output pcm[0..447] from the old
    // overlap alone: the same as with a zero spectrum.
    std::mt19937 rng(5);
    for (int seq = 0; seq < 4; ++seq) {
        const std::vector<int32_t> spec = random_spectrum(rng, 1 << 22);
        Channel ch, silent;
        std::uniform_int_distribution<int32_t> d(-(1 << 17), 1 << 17);
        for (int n = 0; n < 1024; ++n) ch.overlap[n] = silent.overlap[n] = d(rng);
        ch.run(spec, Frame{seq, 1});
        silent.run(std::vector<int32_t>(1024, 0), Frame{seq, 1});
        if (seq == LONG_START_SEQUENCE) {
            std::vector<int32_t> y = spec;
            inverse_mdct(testing::synthesis_kernels(), BlockLength::kLong, y.data());
            for (int n = 0; n < 448; ++n) ASSERT_EQ(ch.overlap[n], y[512 + n] >> 1) << n;
        }
        if (seq == LONG_START_SEQUENCE || seq == EIGHT_SHORT_SEQUENCE) {
            for (int n = 576; n < 1024; ++n) ASSERT_EQ(ch.overlap[n], 0) << seq << " " << n;
        }
        if (seq == LONG_STOP_SEQUENCE || seq == EIGHT_SHORT_SEQUENCE) {
            for (int n = 0; n < 448; ++n) ASSERT_EQ(ch.pcm[n], silent.pcm[n]) << seq << " " << n;
        }
        // The remaining samples do depend on the spectrum.
        EXPECT_NE(ch.pcm[700], silent.pcm[700]) << seq;
    }
}

}  // namespace
}  // namespace kqbsac
