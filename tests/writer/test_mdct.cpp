// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "common/frame_header.h"
#include "writer/mdct.h"

namespace kqbsac::writer {
namespace {

// Direct evaluation of the transform, the independent expectation.
std::vector<double> direct_mdct(const std::vector<double> &z) {
    int n = static_cast<int>(z.size());
    // The phase offset is what makes the aliasing of neighbouring blocks cancel on overlap-add; it
    // is 512.5 for a block of 2048 and 64.5 for 256.
    double n0 = n / 4.0 + 0.5;
    std::vector<double> x(n / 2);
    for (int k = 0; k < n / 2; ++k) {
        double s = 0;
        for (int i = 0; i < n; ++i) s += z[i] * std::cos(2 * M_PI / n * (i + n0) * (k + 0.5));
        x[k] = 2 * s;
    }
    return x;
}

// The textbook inverse with its 2/N factor.
std::vector<double> direct_imdct(const double *x, int n) {
    double n0 = n / 4.0 + 0.5;
    std::vector<double> y(n);
    for (int i = 0; i < n; ++i) {
        double s = 0;
        for (int k = 0; k < n / 2; ++k) s += x[k] * std::cos(2 * M_PI / n * (i + n0) * (k + 0.5));
        // With the factor 2 of the forward sum, 2/N gives back the input at unit gain plus its
        // mirrored alias. Windowing and overlap-add remove the alias.
        y[i] = 2.0 / n * s;
    }
    return y;
}

TEST(ForwardMdct, MatchesTheDirectSumForBothBlockSizes) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1000, 1000);
    for (int n : {256, 2048}) {
        std::vector<double> z(n);
        for (double &v : z) v = u(rng);
        std::vector<double> out(n / 2);
        // The allowed error grows with the block, as more terms are summed: about 0.00026 for 256
        // and 0.002 for 2048.
        mdct_block(z.data(), n, out.data());
        std::vector<double> ref = direct_mdct(z);
        for (int k = 0; k < n / 2; ++k) ASSERT_NEAR(out[k], ref[k], 1e-6 * n) << n << " " << k;
    }
}

TEST(ForwardMdct, WindowsHaveTheDecoderShapes) {
    // First pairs of the decoder's Q31 tables: w[0] and w[H-1].
    struct Case {
        // Each pointer is the rising half of a window with h points. For shape 0 the first value
        // is that of a sine window: sin(pi / 4096) * 2^31 is about 1647099.
        const double *w;
        int h;
        double first, last;
    } cases[] = {
        {long_window(0), 1024, 1647099, 2147483015},
        {long_window(1), 1024, 628271, 2147483647},
        {short_window(0), 128, 13176711, 2147443221},
        {short_window(1), 128, 94050, 2147483646},
    };
    for (const Case &c : cases) {
        // Scaling by 2^31 brings the doubles to the Q31 range of the expected values.
        EXPECT_NEAR(c.w[0] * 2147483648.0, c.first, 100);
        EXPECT_NEAR(c.w[c.h - 1] * 2147483648.0, c.last, 100);
        // Princen-Bradley: w[n]^2 + w[H-1-n]^2 = 1 over the overlap.
        for (int n = 0; n < c.h; ++n)
            ASSERT_NEAR(c.w[n] * c.w[n] + c.w[c.h - 1 - n] * c.w[c.h - 1 - n], 1.0, 1e-12);
    }
}

// Analysis, then the textbook synthesis (inverse, window, overlap-add) over
// a sequence that visits every window kind and changes shape: the interior
// of the signal comes back exactly.
TEST(ForwardMdct, SequencesReconstructThroughTheTextbookSynthesis) {
    const int32_t seq[] = {ONLY_LONG_SEQUENCE,   LONG_START_SEQUENCE, EIGHT_SHORT_SEQUENCE,
                           EIGHT_SHORT_SEQUENCE, LONG_STOP_SEQUENCE,  ONLY_LONG_SEQUENCE,
                           ONLY_LONG_SEQUENCE};
    // The shape changes at long frames and also between the two short frames, so both window
    // lengths are tested with unlike halves.
    const int32_t shape[] = {0, 1, 1, 0, 0, 1, 0};
    const int frames = 7;
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-3000, 3000);
    // Frames advance by 1024 samples but read 2048, hence one extra block at the end.
    std::vector<double> x(1024 * (frames + 1));
    for (double &v : x) v = u(rng);
    std::vector<double> y(x.size(), 0.0);
    int32_t prev = 0;
    for (int f = 0; f < frames; ++f) {
        double coef[1024];
        forward_mdct_frame(x.data() + 1024 * f, seq[f], shape[f], prev, coef);
        double frame[2048] = {};
        // The left half takes the shape of the frame before and the right half its own, so both
        // frames use the same shape where they overlap.
        const double *wl = long_window(prev), *wr = long_window(shape[f]);
        const double *sl = short_window(prev), *sr = short_window(shape[f]);
        if (seq[f] == EIGHT_SHORT_SEQUENCE) {
            for (int w = 0; w < 8; ++w) {
                std::vector<double> t = direct_imdct(coef + 128 * w, 256);
                // Only the first short window meets the previous frame; the other seven overlap
                // windows of this frame's shape.
                const double *left = w == 0 ? sl : sr;
                for (int n = 0; n < 128; ++n) {
                    // The eight windows cover samples 448 to 1599; the rest of the frame stays
                    // zero.
                    frame[448 + 128 * w + n] += t[n] * left[n];
                    frame[448 + 128 * w + 128 + n] += t[128 + n] * sr[127 - n];
                }
            }
        } else {
            std::vector<double> t = direct_imdct(coef, 2048);
            for (int n = 0; n < 1024; ++n) {
                // A stop frame follows short windows, so its left half is zero up to 448, rises
                // over 128 samples and is then flat.
                double a = seq[f] == LONG_STOP_SEQUENCE
                               ? (n < 448 ? 0.0 : (n < 576 ? sl[n - 448] : 1.0))
                               : wl[n];
                // The start frame is the mirror image: flat, then falling from sr[127] at 448 to
                // sr[0] at 575, then zero.
                double b = seq[f] == LONG_START_SEQUENCE
                               ? (n < 448 ? 1.0 : (n < 576 ? sr[127 - (n - 448)] : 0.0))
                               : wr[1023 - n];
                frame[n] = t[n] * a;
                frame[1024 + n] = t[1024 + n] * b;
            }
        }
        for (int n = 0; n < 2048; ++n) y[1024 * f + n] += frame[n];
        // This must come after the frame is synthesised, since its left half still needs the old
        // shape.
        prev = shape[f];
    }
    // Samples covered by two frames: 1024 .. 1024 * frames.
    for (int i = 1024; i < 1024 * frames; ++i) ASSERT_NEAR(y[i], x[i], 1e-6) << i;
}

}  // namespace
}  // namespace kqbsac::writer
