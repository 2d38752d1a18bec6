// SPDX-License-Identifier: BSD-2-Clause
// Forward MDCT of the encoder, in double precision, with the window shapes
// the decoder synthesises with: sine and Kaiser-Bessel-derived (alpha 4 for
// the 2048-sample long window, 6 for the 256-sample short one), and the four
// window sequences (long, start, eight short, stop).
//
// Scale: X[k] = 2 sum_n z[n] w[n] cos(2 pi / N (n + n0)(k + 1/2)), the
// transform whose inverse with the factor 2/N, windowed and overlapped,
// gives the input back; so the coefficients are in the units the decoder
// reconstructs PCM from.
#pragma once

#include <cstdint>

namespace kqbsac::writer {

// Rising window halves: w[n] for n = 0 .. H-1 (H = 1024 long, 128 short).
const double *long_window(int32_t shape);  // shape 0 sine, 1 KBD
const double *short_window(int32_t shape);

// Transforms one frame of 2048 input samples (the previous frame's 1024
// new samples followed by this frame's). window_shape shapes the right
// half, prev_window_shape the left half (and, for eight short windows, the
// left half of window 0). out receives 1024 coefficients: one long block,
// or eight short blocks of 128 one after another (window order).
void forward_mdct_frame(const double *in, int32_t window_sequence, int32_t window_shape,
                        int32_t prev_window_shape, double *out);

// The plain transform of one windowed block of n = 2048 or 256 samples
// into n / 2 coefficients (exposed for tests).
void mdct_block(const double *windowed, int n, double *out);

}  // namespace kqbsac::writer
