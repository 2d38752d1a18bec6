// SPDX-License-Identifier: BSD-2-Clause
// Forward MDCT through an N/4-point complex FFT: the windowed block is
// folded into the N/2-point DCT-IV input, which a pre-twiddle, the FFT and a
// post-twiddle turn into the coefficients.
#include "writer/mdct.h"

#include <cmath>
#include <complex>
#include <vector>

#include "common/frame_header.h"

namespace kqbsac::writer {

namespace {

using cd = std::complex<double>;

// Modified Bessel function of the first kind, order 0 (power series).
double bessel_i0(double x) {
    // Each term is the one before times q / k^2, which avoids factorials. For x = 2, q is 1 and
    // the terms run 1, 1, 1/4, 1/36, towards about 2.28. The sum ends once a term no longer
    // matters in double precision.
    double sum = 1.0, term = 1.0, q = x * x / 4.0;
    for (int k = 1; k < 200; ++k) {
        term *= q / (static_cast<double>(k) * k);
        sum += term;
        if (term < sum * 1e-17) break;
    }
    return sum;
}

// Rising half of a KBD window of length 2h.
std::vector<double> kbd_half(int h, double alpha) {
    // The Kaiser shape has h + 1 points, one more than the window, and is symmetric. The running
    // sums at n and h - 1 - n therefore add up to the total, so the squares of those two window
    // values add up to 1, as overlap-add needs.
    std::vector<double> kaiser(h + 1);
    double total = 0;
    for (int j = 0; j <= h; ++j) {
        double r = (j - h / 2.0) / (h / 2.0);
        // The clamp keeps rounding at the two ends from putting a negative number under the root.
        kaiser[j] = bessel_i0(M_PI * alpha * std::sqrt(std::max(0.0, 1.0 - r * r)));
        total += kaiser[j];
    }
    std::vector<double> w(h);
    double run = 0;
    for (int n = 0; n < h; ++n) {
        run += kaiser[n];
        w[n] = std::sqrt(run / total);
    }
    return w;
}

std::vector<double> sine_half(int h) {
    std::vector<double> w(h);
    // The half-sample offset makes w[n] and w[h - 1 - n] the sine and cosine of one angle, so
    // their squares add up to 1 here too.
    for (int n = 0; n < h; ++n) w[n] = std::sin(M_PI * (n + 0.5) / (2.0 * h));
    return w;
}

struct Windows {
    std::vector<double> lng[2], shrt[2];
    Windows() {
        lng[0] = sine_half(1024);
        lng[1] = kbd_half(1024, 4.0);
        shrt[0] = sine_half(128);
        shrt[1] = kbd_half(128, 6.0);
    }
};

const Windows &windows() {
    // Built on first use and kept until the program ends, so the pointers long_window and
    // short_window hand out stay valid.
    static const Windows w;
    return w;
}

// Complex FFT of a power-of-two length with precomputed twiddles.
struct Fft {
    int n = 0;
    std::vector<int> rev;
    std::vector<cd> tw;         // exp(-2 pi i k / n), k < n / 2
    std::vector<cd> pre, post;  // MDCT twiddles for a block of 4n samples
    explicit Fft(int size) : n(size), rev(size), tw(size / 2), pre(size), post(size) {
        int bits = 0;
        while ((1 << bits) < n) ++bits;
        for (int i = 0; i < n; ++i) {
            int r = 0;
            // Reverses the index bits: for n = 8, index 3 (011) goes to 6 (110). This and the
            // passes in run need n to be a power of two.
            for (int b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
            rev[i] = r;
        }
        for (int k = 0; k < n / 2; ++k) tw[k] = std::polar(1.0, -2.0 * M_PI * k / n);
        int m = 2 * n;  // DCT-IV length
        for (int k = 0; k < n; ++k) {
            pre[k] = std::polar(1.0, -M_PI * (k + 0.125) / m);
            post[k] = pre[k];
        }
    }
    void run(cd *x) const {
        for (int i = 0; i < n; ++i)
            if (i < rev[i]) std::swap(x[i], x[rev[i]]);
        for (int len = 2; len <= n; len <<= 1) {
            // One twiddle table serves all passes: a pass of length len takes every n / len-th
            // entry.
            int step = n / len;
            for (int i = 0; i < n; i += len)
                for (int j = 0; j < len / 2; ++j) {
                    cd t = x[i + j + len / 2] * tw[j * step];
                    // The difference must be stored before the sum, which overwrites x[i + j].
                    x[i + j + len / 2] = x[i + j] - t;
                    x[i + j] += t;
                }
        }
    }
};

const Fft &fft_for(int n) {
    static const Fft long_fft(512), short_fft(64);
    // Every n other than 2048 gets the 64-point FFT, so 256 is the only other block length that
    // works.
    return n == 2048 ? long_fft : short_fft;
}

}  // namespace

const double *long_window(int32_t shape) { return windows().lng[shape ? 1 : 0].data(); }
const double *short_window(int32_t shape) { return windows().shrt[shape ? 1 : 0].data(); }

void mdct_block(const double *z, int n, double *out) {
    const int m = n / 2;  // coefficients, DCT-IV length
    const int q = m / 2;  // FFT length
    const Fft &fft = fft_for(n);
    // Fold: X[k] = sum_{j<m} v[j] cos(pi/m (j + 1/2)(k + 1/2)).
    double v[1024];
    // Folds 2m samples into m by adding mirrored quarters, the aliasing that overlap-add later
    // cancels. For n = 2048, v[0] is -z[1535] - z[1536] and v[512] is z[0] - z[1023].
    for (int j = 0; j < m / 2; ++j) v[j] = -z[3 * m / 2 - 1 - j] - z[3 * m / 2 + j];
    for (int j = m / 2; j < m; ++j) v[j] = z[j - m / 2] - z[3 * m / 2 - 1 - j];
    cd c[512];
    // Real inputs are packed two to a complex value, even entries from the front and odd ones from
    // the back, so q = n / 4 points are enough.
    for (int j = 0; j < q; ++j) c[j] = cd(v[2 * j], v[m - 1 - 2 * j]) * fft.pre[j];
    fft.run(c);
    for (int k = 0; k < q; ++k) {
        cd y = c[k] * fft.post[k];
        out[2 * k] = 2.0 * y.real();
        // Unpacks in the same pattern: k = 0 gives the first and the last coefficient. The factor
        // 2 is the scale stated in the header.
        out[m - 1 - 2 * k] = -2.0 * y.imag();
    }
}

void forward_mdct_frame(const double *in, int32_t window_sequence, int32_t window_shape,
                        int32_t prev_window_shape, double *out) {
    const double *wl = long_window(prev_window_shape), *wr = long_window(window_shape);
    const double *sl = short_window(prev_window_shape), *sr = short_window(window_shape);
    double z[2048];
    if (window_sequence == EIGHT_SHORT_SEQUENCE) {
        for (int w = 0; w < 8; ++w) {
            // Only window 0 overlaps the previous frame, so only its left half takes that frame's
            // shape.
            const double *left = w == 0 ? sl : sr;
            // The short windows cover samples 448 to 1599 in steps of 128; the samples on either
            // side do not enter this frame.
            const double *src = in + 448 + 128 * w;
            for (int n = 0; n < 128; ++n) {
                z[n] = src[n] * left[n];
                z[128 + n] = src[128 + n] * sr[127 - n];
            }
            mdct_block(z, 256, out + 128 * w);
        }
        return;
    }
    for (int n = 0; n < 1024; ++n) {
        double a;
        // The rising half of a stop window is 448 zeros, a short slope of 128 and 448 ones,
        // matching the short window it overlaps. The start window below mirrors this in its
        // falling half.
        if (window_sequence == LONG_STOP_SEQUENCE)
            a = n < 448 ? 0.0 : (n < 576 ? sl[n - 448] : 1.0);
        else
            a = wl[n];
        z[n] = in[n] * a;
        double b;
        if (window_sequence == LONG_START_SEQUENCE)
            b = n < 448 ? 1.0 : (n < 576 ? sr[127 - (n - 448)] : 0.0);
        else
            b = wr[1023 - n];
        z[1024 + n] = in[1024 + n] * b;
    }
    mdct_block(z, 2048, out);
}

}  // namespace kqbsac::writer
