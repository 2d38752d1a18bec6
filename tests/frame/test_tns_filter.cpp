// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "frame/tns_filter.h"
#include "tables/band_tables.h"

namespace kqbsac {
namespace {

BandTables bands_for(int32_t rate) {
    BandTables b;
    build_band_tables(rate, 1024, &b);
    return b;
}

// Coefficients are copied without looking at order, so the list may be longer than the filter
// needs. It must still fit the coefficient array of TnsFilter, as no bound is checked here.
TnsFilter make_filter(int start, int end, int order, int direction, const std::vector<int> &coef) {
    TnsFilter f;
    f.start_band = start;
    f.end_band = end;
    f.length = end - start;
    f.order = order;
    f.direction = direction;
    for (size_t i = 0; i < coef.size(); ++i) f.coef[i] = static_cast<int16_t>(coef[i]);
    return f;
}

// Copies the same filter into every window, so a short frame can be tested with one description.
// Each window still has to be filtered on its own.
TnsChannelData one_filter(int coef_bits, const TnsFilter &f, int windows = 1) {
    TnsChannelData t;
    t.num_windows = windows;
    for (int w = 0; w < windows; ++w) {
        t.windows[w].n_filt = 1;
        t.windows[w].coef_bits = coef_bits;
        t.windows[w].filters[0] = f;
    }
    return t;
}

// Reference in double precision, in the usual LPC form: reflection
// coefficients sin(c / F), the step-up recursion to lpc[0..order] with
// lpc[0] = 1, then y[n] = x[n] - sum lpc[i] y[n - i] along the direction.
std::vector<double> reference_lpc(const TnsFilter &f, int order, int bits) {
    const int half = 1 << (bits - 1);
    std::vector<double> a(order + 1, 0.0), b(order + 1, 0.0);
    a[0] = 1;
    for (int m = 1; m <= order; ++m) {
        const int c = f.coef[m - 1];
        // The quantiser has different steps for the two signs. With 4 bits, half is 8: index 1
        // gives sin(pi/15) = 0.208, while index -1 gives -sin(pi/17) = -0.184.
        const double fac = (c >= 0 ? half - 0.5 : half + 0.5) / (M_PI / 2);
        const double r = std::sin(c / fac);
        // New values go to b first, because a[m - i] must still be the previous order's
        // coefficient. Updating a in place would overwrite values that the mirrored index reads
        // later in the loop.
        for (int i = 1; i < m; ++i) b[i] = a[i] + r * a[m - i];
        for (int i = 1; i < m; ++i) a[i] = b[i];
        a[m] = r;
    }
    return a;
}

// The all-pole recursion starts with an empty history on each call, so nothing carries over from
// one window to the next. Earlier outputs come from hist, which makes it fine to overwrite x on
// the way. With direction set, the range runs from end - 1 down to start.
void reference_filter(std::vector<double> &x, int start, int end, int direction,
                      const std::vector<double> &lpc) {
    const int order = static_cast<int>(lpc.size()) - 1;
    std::vector<double> hist;  // past outputs, most recent last
    for (int k = 0; k < end - start; ++k) {
        const int p = direction ? end - 1 - k : start + k;
        double y = x[p];
        for (int i = 1; i <= order && i <= static_cast<int>(hist.size()); ++i)
            y -= lpc[i] * hist[hist.size() - i];
        hist.push_back(y);
        x[p] = y;
    }
}

// The same seed gives the same signal, which lets tests regenerate the input later. Unsigned
// arithmetic wraps by definition, and the shift leaves 24 bits, so the cast stays positive and the
// values span -32768 to 32767.
std::vector<int32_t> test_signal(uint32_t seed) {
    std::vector<int32_t> x(1024);
    for (int32_t &v : x) {
        seed = seed * 1103515245u + 12345u;
        v = static_cast<int32_t>(seed >> 8) % 65536 - 32768;
    }
    return x;
}

TEST(Tns, OneTapExample) {
    const BandTables bands = bands_for(48000);
    const int32_t a0 = -446486956 >> 11;
    for (int direction : {0, 1}) {
        std::vector<int32_t> x = test_signal(1), want = x;
        const int start = bands.swb_offset_long[5], end = bands.swb_offset_long[20];
        int64_t prev = 0;
        for (int k = 0; k < end - start; ++k) {
            const int p = direction ? end - 1 - k : start + k;
            prev = (static_cast<int64_t>(want[p]) * (1 << 20) + a0 * prev) >> 20;
            want[p] = static_cast<int32_t>(prev);
        }
        const TnsChannelData t = one_filter(4, make_filter(5, 20, 1, direction, {1}));
        apply_tns(ONLY_LONG_SEQUENCE, 49, x.data(), t, bands);
        EXPECT_EQ(x, want) << "direction " << direction;
    }
    // Index 0 is a zero tap.
    std::vector<int32_t> x = test_signal(2), orig = x;
    apply_tns(ONLY_LONG_SEQUENCE, 49, x.data(), one_filter(4, make_filter(0, 40, 1, 0, {0})),
              bands);
    EXPECT_EQ(x, orig);
}

TEST(Tns, MatchesDoublePrecisionFilter) {
    struct Case {
        int32_t window_sequence, rate, bits, order, used_order, direction, start, end, max_sfb;
        int32_t top;  // lowest of max_sfb and the highest TNS band of the rate
    } cases[] = {
        {ONLY_LONG_SEQUENCE, 48000, 4, 4, 4, 0, 10, 40, 49, 40},
        {ONLY_LONG_SEQUENCE, 44100, 4, 20, 12, 1, 3, 49, 49, 42},  // order limited to 12
        {LONG_START_SEQUENCE, 32000, 3, 8, 8, 1, 0, 51, 51, 51},
        {LONG_STOP_SEQUENCE, 16000, 3, 12, 12, 0, 20, 43, 40, 40},
        {EIGHT_SHORT_SEQUENCE, 48000, 4, 9, 7, 0, 2, 14, 14, 14},  // short: order 7
        {EIGHT_SHORT_SEQUENCE, 22050, 3, 5, 5, 1, 0, 15, 12, 12},
    };
    // Moderate reflection coefficients for the first twelve; the rest are
    // strong, so that using them where the order is limited would show.
    const std::vector<int> indices = {2,  -1, 1, -1, 1,  0, -2, 1,  -1, 2,
                                      -1, 1,  3, 3,  -3, 3, 3,  -3, 3,  3};
    for (const Case &c : cases) {
        const BandTables bands = bands_for(c.rate);
        const bool is_short = c.window_sequence == EIGHT_SHORT_SEQUENCE;
        const int16_t *off = is_short ? bands.swb_offset_short : bands.swb_offset_long;
        const int top = c.top;
        const TnsFilter f = make_filter(c.start, c.end, c.order, c.direction, indices);
        const TnsChannelData t = one_filter(c.bits, f, is_short ? 8 : 1);
        std::vector<int32_t> x = test_signal(c.rate + c.order);
        std::vector<double> want(x.begin(), x.end());
        const std::vector<double> lpc = reference_lpc(f, c.used_order, c.bits);
        for (int w = 0; w < (is_short ? 8 : 1); ++w) {
            reference_filter(want, 128 * w + off[std::min(c.start, top)],
                             128 * w + off[std::min(c.end, top)], c.direction, lpc);
        }
        apply_tns(c.window_sequence, c.max_sfb, x.data(), t, bands);
        double peak = 0;
        for (double v : want) peak = std::max(peak, std::fabs(v));
        int changed = 0;
        for (int p = 0; p < 1024; ++p) {
            // Q20 taps: their rounding passes through the filter's gain.
            ASSERT_NEAR(x[p], want[p], 4.0 + 5e-4 * peak) << "rate " << c.rate << " p " << p;
            changed += x[p] != test_signal(c.rate + c.order)[p];
        }
        EXPECT_GT(changed, 0);
    }
}

TEST(Tns, BandsOutsideTheRangeStayUnchanged) {
    const BandTables bands = bands_for(48000);
    const std::vector<int32_t> orig = test_signal(3);
    struct {
        int start, end, max_sfb;
        int first_changed, last_changed;  // band range expected to change
    } cases[] = {
        {30, 49, 30, 0, 0},     // entirely at max_sfb
        {35, 45, 20, 0, 0},     // entirely above it
        {30, 49, 49, 30, 40},   // cut at the highest TNS band of 48 kHz (40)
        {-5, 1000, 12, 0, 12},  // out-of-range bands are clamped
    };
    for (const auto &c : cases) {
        std::vector<int32_t> x = orig;
        apply_tns(ONLY_LONG_SEQUENCE, c.max_sfb, x.data(),
                  one_filter(4, make_filter(c.start, c.end, 2, 0, {5, -6})), bands);
        const int lo = bands.swb_offset_long[c.first_changed];
        const int hi = bands.swb_offset_long[c.last_changed];
        for (int p = 0; p < 1024; ++p) {
            if (p < lo || p >= hi) {
                ASSERT_EQ(x[p], orig[p]) << c.start << " p " << p;
            }
        }
        if (hi > lo) {
            EXPECT_NE(x[hi - 1], orig[hi - 1]);
        }
    }
}

// Counts past what the arrays hold are read as the most they hold: more
// than three filters in a window as its three, an unknown window sequence
// as a long window, max_sfb past the bands as all of them. Each corrupt
// call filters exactly as its sound counterpart does (and does filter), and
// writes nothing outside the 1024 coefficients.
TEST(Tns, CorruptCountsStayInBounds) {
    const BandTables bands = bands_for(48000);
    auto three_filters = [](int windows, int top) {
        TnsChannelData t = one_filter(9, make_filter(0, top, 3, 0, {7, -5, 3}), windows);
        for (int w = 0; w < windows; ++w) {
            t.windows[w].filters[1] = make_filter(top / 4, top / 2, 2, 1, {-6, 4});
            t.windows[w].filters[2] = make_filter(top / 2, top, 1, 0, {5});
            t.windows[w].n_filt = 3;
        }
        return t;
    };
    // A long window reads windows[0] only; the others hold filters too, so
    // that a read past the three filters would find one.
    const TnsChannelData long_three = three_filters(8, 49);
    const TnsChannelData short_three = three_filters(8, 14);
    TnsChannelData long_many = long_three, short_many = short_three;
    long_many.windows[0].n_filt = 100;
    for (int w = 0; w < 8; ++w) short_many.windows[w].n_filt = 1 << 30;
    struct {
        const char *what;
        int32_t sequence, max_sfb;
        const TnsChannelData &tns;
        int32_t sound_sequence, sound_max_sfb;
        const TnsChannelData &sound;
    } cases[] = {
        {"100 filters", ONLY_LONG_SEQUENCE, 49, long_many, ONLY_LONG_SEQUENCE, 49, long_three},
        {"sequence 7", 7, 49, long_three, ONLY_LONG_SEQUENCE, 49, long_three},
        {"max_sfb 200 short", EIGHT_SHORT_SEQUENCE, 200, short_three, EIGHT_SHORT_SEQUENCE,
         bands.num_swb_short, short_three},
        {"everything at once", EIGHT_SHORT_SEQUENCE, 1 << 20, short_many, EIGHT_SHORT_SEQUENCE,
         bands.num_swb_short, short_three},
    };
    constexpr int kGuard = 256;
    constexpr int32_t kCanary = 0x5A5A5A5A;
    auto filtered = [&](int32_t sequence, int32_t max_sfb, const TnsChannelData &t) {
        std::vector<int32_t> buffer(kGuard, kCanary), x = test_signal(4);
        buffer.insert(buffer.end(), x.begin(), x.end());
        buffer.insert(buffer.end(), kGuard, kCanary);
        apply_tns(sequence, max_sfb, buffer.data() + kGuard, t, bands);
        for (int i = 0; i < kGuard; ++i) {
            EXPECT_EQ(buffer[i], kCanary) << "before the spectrum, at " << i;
            EXPECT_EQ(buffer[kGuard + 1024 + i], kCanary) << "after the spectrum, at " << i;
        }
        return std::vector<int32_t>(buffer.begin() + kGuard, buffer.begin() + kGuard + 1024);
    };
    for (const auto &c : cases) {
        const std::vector<int32_t> got = filtered(c.sequence, c.max_sfb, c.tns);
        const std::vector<int32_t> want = filtered(c.sound_sequence, c.sound_max_sfb, c.sound);
        EXPECT_NE(want, test_signal(4)) << c.what << ": the sound call filters nothing";
        EXPECT_EQ(got, want) << c.what;
    }
}

TEST(Tns, SaturatesInsteadOfWrapping) {
    const BandTables bands = bands_for(48000);
    struct {
        int index;       // 4-bit: -8 gives a tap near +1, 7 one near -1
        int32_t x0, x1;  // the band alternates x0, x1, x0, ...
    } cases[] = {{-8, INT32_MAX, INT32_MAX}, {-8, INT32_MIN, INT32_MIN}, {7, INT32_MAX, INT32_MIN}};
    for (const auto &c : cases) {
        std::vector<int32_t> x(1024, 0);
        for (int p = 0; p < 16; ++p) x[p] = (p & 1) ? c.x1 : c.x0;
        apply_tns(ONLY_LONG_SEQUENCE, 49, x.data(),
                  one_filter(4, make_filter(0, 4, 1, 0, {c.index})), bands);
        const double tap = (c.index == -8 ? 2138322861.0 : -2135719508.0) / 2147483648.0;
        double y = 0;
        for (int p = 0; p < 16; ++p) {
            y = std::clamp((p & 1 ? c.x1 : c.x0) + tap * y, -2147483648.0, 2147483647.0);
            EXPECT_NEAR(x[p], y, 2.0 + 1e-6 * std::fabs(y)) << c.index << " p " << p;
        }
        EXPECT_EQ(x[1], c.x1);  // saturated at once
    }
}

}  // namespace
}  // namespace kqbsac
