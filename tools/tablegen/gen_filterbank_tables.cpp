// SPDX-License-Identifier: BSD-2-Clause
// Prints src/tables/filterbank_tables.cpp: the pre/post-twiddles of the
// inverse MDCT, the FFT rotation pairs (both also in the vector code's lane
// order), the bit-reversed group order and the four window halves (sine
// and Kaiser-Bessel-derived, long and short).
// Trigonometry runs in long double; the Bessel function I0 of the KBD
// window is its power series in double precision.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

const long double kPi = 3.141592653589793238462643383279502884L;
const double kPiD = 3.14159265358979323846;

void print_array(const char *type, const char *name, const std::vector<int64_t> &v,
                 std::size_t per_line) {
    std::printf("\nconst %s %s[%zu] = {\n", type, name, v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i % per_line == 0) std::printf("   ");
        std::printf(" %lld,", static_cast<long long>(v[i]));
        if (i % per_line == per_line - 1 || i + 1 == v.size()) std::printf("\n");
    }
    std::printf("};\n");
}

// (c1, s1, s2, c2) for k = 0 .. n/4-1 with t1 = (8k+1) pi / 8n and
// t2 = (8k+7) pi / 8n, in Q30 truncated toward zero.
void imdct_twiddles(int n, std::vector<int64_t> &out) {
    for (int k = 0; k < n / 4; ++k) {
        const long double t1 = (8.0L * k + 1.0L) * kPi / (8.0L * n);
        const long double t2 = (8.0L * k + 7.0L) * kPi / (8.0L * n);
        const long double q30 = 1073741824.0L;
        out.push_back(static_cast<int64_t>(std::cos(t1) * q30));
        out.push_back(static_cast<int64_t>(std::sin(t1) * q30));
        out.push_back(static_cast<int64_t>(std::sin(t2) * q30));
        out.push_back(static_cast<int64_t>(std::cos(t2) * q30));
    }
}

// Pair (cos a - sin a, sin a) in Q30 rounded to nearest.
void rotation_pair(long double a, std::vector<int64_t> &out) {
    const long double q30 = 1073741824.0L;
    out.push_back(std::llround((std::cos(a) - std::sin(a)) * q30));
    out.push_back(std::llround(std::sin(a) * q30));
}

// For each radix-4 stage combining blocks of length L (first_l, 4 first_l,
// ... below m) and j = 0 .. L-1: the pairs of W^2j, W^j, W^3j with
// W = exp(-i 2 pi / 4L).
void fft_pairs(int m, int first_l, std::vector<int64_t> &out) {
    for (int l = first_l; l < m; l *= 4) {
        for (int j = 0; j < l; ++j) {
            const long double step = -2.0L * kPi / (4.0L * l);
            rotation_pair(step * (2 * j), out);
            rotation_pair(step * j, out);
            rotation_pair(step * (3 * j), out);
        }
    }
}

// Every index 0 .. 2^bits - 1 with its bits reversed, in ascending order.
void bit_reversed(int bits, std::vector<int64_t> &out) {
    for (int c = 0; c < (1 << bits); ++c) {
        int r = 0;
        for (int b = 0; b < bits; ++b) r |= ((c >> b) & 1) << (bits - 1 - b);
        out.push_back(r);
    }
}

// The IMDCT twiddles of one transform (imdct_twiddles) for eight steps at
// a time: per eight steps k0..k0+7 their eight c1, eight s1, eight s2 and
// eight c2.
void twiddle_lanes(const int64_t *tw, int steps, std::vector<int64_t> &out) {
    for (int k0 = 0; k0 < steps; k0 += 8)
        for (int e = 0; e < 4; ++e)
            for (int i = 0; i < 8; ++i) out.push_back(tw[4 * (k0 + i) + e]);
}

// The FFT rotation pairs of one transform (fft_pairs) for eight j at a
// time: per eight j of a stage the eight A of W^2j, W^j and W^3j, their
// eight B, and their eight A + 2B. A stage of four j gives one block with
// the four j twice.
void rotation_lanes(const int64_t *pairs, int m, int first_l, std::vector<int64_t> &out) {
    for (int l = first_l; l < m; pairs += 6 * l, l *= 4) {
        for (int j0 = 0; j0 < l; j0 += 8) {
            auto pair = [&](int i, int e, int part) {
                return pairs[6 * (j0 + i % l) + 2 * e + part];
            };
            for (int part = 0; part < 2; ++part)
                for (int e = 0; e < 3; ++e)
                    for (int i = 0; i < 8; ++i) out.push_back(pair(i, e, part));
            for (int e = 0; e < 3; ++e)
                for (int i = 0; i < 8; ++i) out.push_back(pair(i, e, 0) + 2 * pair(i, e, 1));
        }
    }
}

double bessel_i0(double x) {
    const double q = x * x / 4.0;
    double term = 1.0, sum = 1.0;
    for (int k = 1; k < 500 && term > sum * 1e-18; ++k) {
        term *= q / (static_cast<double>(k) * k);
        sum += term;
    }
    return sum;
}

// Rising window half w[0..h-1] as pairs (w[n], w[h-1-n]), Q31 as
// floor(w x (2^31 - 1)), which keeps w = 1 representable.
void window_pairs(const std::vector<long double> &w, std::vector<int64_t> &out) {
    const std::size_t h = w.size();
    const long double scale = 2147483647.0L;
    for (std::size_t n = 0; n < h / 2; ++n) {
        out.push_back(static_cast<int64_t>(std::floor(w[n] * scale)));
        out.push_back(static_cast<int64_t>(std::floor(w[h - 1 - n] * scale)));
    }
}

std::vector<long double> sine_half(int h) {
    std::vector<long double> w(h);
    for (int n = 0; n < h; ++n) w[n] = std::sin(kPi * (n + 0.5L) / (2.0L * h));
    return w;
}

// Kaiser-Bessel-derived window of length 2h: the square root of the running
// sum of the Kaiser kernel over its total, for the rising half.
std::vector<long double> kbd_half(int h, double alpha) {
    const double quarter = h / 2.0;
    std::vector<double> kernel(h + 1);
    double total = 0.0;
    for (int p = 0; p <= h; ++p) {
        const double r = (p - quarter) / quarter;
        kernel[p] = bessel_i0(kPiD * alpha * std::sqrt(1.0 - r * r));
        total += kernel[p];
    }
    std::vector<long double> w(h);
    double run = 0.0;
    for (int n = 0; n < h; ++n) {
        run += kernel[n];
        w[n] = std::sqrt(static_cast<long double>(run) / total);
    }
    return w;
}

}  // namespace

int main() {
    std::printf(
        "// SPDX-License-Identifier: BSD-2-Clause\n"
        "// Generated by tools/tablegen/gen_filterbank_tables.cpp; do not edit.\n"
        "// Constant tables of the synthesis filterbank (see filterbank_tables.h).\n"
        "#include \"tables/filterbank_tables.h\"\n\n"
        "namespace kqbsac {\n");

    std::vector<int64_t> tw;
    imdct_twiddles(128, tw);
    imdct_twiddles(1024, tw);
    print_array("int32_t", "ImdctTwiddleTable", tw, 4);

    std::vector<int64_t> fft;
    fft_pairs(64, 4, fft);
    fft_pairs(512, 8, fft);
    print_array("int32_t", "FftTwiddleTable", fft, 6);

    std::vector<int64_t> tw_lanes;
    twiddle_lanes(tw.data(), 128 / 4, tw_lanes);
    twiddle_lanes(tw.data() + 128, 1024 / 4, tw_lanes);
    print_array("int32_t", "kImdctTwiddleLanes", tw_lanes, 8);

    std::vector<int64_t> fft_lanes;
    rotation_lanes(fft.data(), 64, 4, fft_lanes);
    rotation_lanes(fft.data() + 120, 512, 8, fft_lanes);
    print_array("int32_t", "kFftRotationLanes", fft_lanes, 8);

    std::vector<int64_t> groups64, groups512;
    bit_reversed(4, groups64);
    bit_reversed(6, groups512);
    print_array("uint8_t", "kBitrevGroups64", groups64, 8);
    print_array("uint8_t", "kBitrevGroups512", groups512, 8);

    std::vector<int64_t> win;
    window_pairs(sine_half(1024), win);
    print_array("int32_t", "kSineWindowLong", win, 6);
    win.clear();
    window_pairs(kbd_half(1024, 4.0), win);
    print_array("int32_t", "kKbdWindowLong", win, 6);
    win.clear();
    window_pairs(sine_half(128), win);
    print_array("int32_t", "kSineWindowShort", win, 6);
    win.clear();
    window_pairs(kbd_half(128, 6.0), win);
    print_array("int32_t", "kKbdWindowShort", win, 6);

    std::printf("\n}  // namespace kqbsac\n");
    return 0;
}
