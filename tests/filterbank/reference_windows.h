// SPDX-License-Identifier: BSD-2-Clause
// The sine and Kaiser-Bessel-derived windows in double precision, as the
// reference for the window tables and the synthesis tests.
#pragma once

#include <cmath>
#include <vector>

namespace kqbsac::testing_ref {

inline constexpr double kPi = 3.14159265358979323846;

inline double bessel_i0(double x) {
    double term = 1.0, sum = 1.0;
    for (int k = 1; k < 200; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

// Full symmetric window of length len (2048 or 256); shape 0 is the sine
// window, shape 1 the Kaiser-Bessel-derived window (alpha 4 for 2048,
// alpha 6 for 256).
inline std::vector<double> make_window(int len, int shape) {
    std::vector<double> w(len);
    const int half = len / 2;
    if (shape == 0) {
        for (int n = 0; n < len; ++n) w[n] = std::sin(kPi * (n + 0.5) / len);
        return w;
    }
    const double alpha = len == 2048 ? 4.0 : 6.0;
    std::vector<double> kernel(half + 1);
    double total = 0.0;
    for (int p = 0; p <= half; ++p) {
        const double r = (p - len / 4.0) / (len / 4.0);
        kernel[p] = bessel_i0(kPi * alpha * std::sqrt(1.0 - r * r));
        total += kernel[p];
    }
    double run = 0.0;
    for (int n = 0; n < half; ++n) {
        run += kernel[n];
        w[n] = std::sqrt(run / total);
        w[len - 1 - n] = w[n];
    }
    return w;
}

}  // namespace kqbsac::testing_ref
