// SPDX-License-Identifier: BSD-2-Clause
// Music-like test signal (see synth_signal.h).
#include "writer/synth_signal.h"

#include <cmath>
#include <random>

namespace kqbsac::writer {

// Builds the signal sample by sample: three decaying notes of up to six harmonics go into a left
// and right sum, then a click and noise shared by the channels are added and the result is scaled
// to 16 bits. Mono takes the mean of the two sums. Since v holds two values, channels must be 1 or
// 2.
WavData make_music_signal(int32_t sampling_rate, int32_t channels, double seconds, uint32_t seed) {
    WavData w;
    w.sampling_rate = sampling_rate;
    w.channels = channels;
    const int64_t n = static_cast<int64_t>(seconds * sampling_rate);
    w.samples.resize(static_cast<std::size_t>(n * channels));
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    // A chord progression of four notes per beat, 0.5 s per beat.
    const double roots[4] = {220.0, 174.6, 261.6, 196.0};
    const double chord[3] = {1.0, 1.26, 1.5};
    // Phases are accumulated rather than computed from t, so vibrato and root changes bend the
    // pitch without a jump in the waveform.
    double phase[2][3][6] = {};
    for (int64_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / sampling_rate;
        const int beat = static_cast<int>(t / 0.5);
        const double tb = t - 0.5 * beat;
        // The envelope is zero at the beat, peaks about 20 ms later and then decays.
        const double env = std::exp(-4.0 * tb) * (1.0 - std::exp(-200.0 * tb));
        const double root = roots[beat % 4];
        double v[2] = {0, 0};
        for (int k = 0; k < 3; ++k) {
            const double f0 = root * chord[k] * (1.0 + 0.003 * std::sin(2 * M_PI * 5.0 * t));
            for (int h = 0; h < 6; ++h) {
                const double f = f0 * (h + 1);
                // Harmonics rise with h, so the first at or above half the sampling rate ends the
                // loop before it can alias.
                if (f >= sampling_rate / 2.0) break;
                for (int ch = 0; ch < 2; ++ch) {
                    phase[ch][k][h] += 2 * M_PI * f / sampling_rate;
                    const double pan = ch == 0 ? 1.0 - 0.25 * k : 0.5 + 0.25 * k;
                    v[ch] += pan * env * 0.5 / (h + 1) * std::sin(phase[ch][k][h]);
                }
            }
        }
        // A short click at every beat and a quiet noise floor.
        const double click = tb < 0.002 ? 0.4 * noise(rng) : 0.0;
        const double floor = 0.01 * noise(rng);
        for (int ch = 0; ch < channels; ++ch) {
            double x = (channels == 1 ? 0.5 * (v[0] + v[1]) : v[ch]) + click + floor;
            double s = std::round(x * 9000.0);
            // Values of x beyond about 3.64 exceed 16 bits after the scaling and must be limited
            // before the cast.
            s = s > 32767 ? 32767 : (s < -32768 ? -32768 : s);
            w.samples[static_cast<std::size_t>(i * channels + ch)] = static_cast<int16_t>(s);
        }
    }
    return w;
}

}  // namespace kqbsac::writer
