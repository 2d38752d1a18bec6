// SPDX-License-Identifier: BSD-2-Clause
// The inverse quantisation compiled for this processor's instruction-set
// level must give exactly what the baseline code gives. The x86-64-v3 code
// picks one of three ways per vector (a permute for magnitudes below 8, a
// gather below 64, the scalar code otherwise) and treats a band's last four
// values apart, so the mixes below put every kind of value into every lane
// and every band width from 0 to 40; the scalefactors cover the clamps, the
// left shifts and right shifts of 31 and more.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <vector>

#include "common/cpu_level.h"
#include "spectral/dequantize.h"
#include "spectral/x86/dequantize_v3.h"

namespace kqbsac {
namespace {

#if KQ_HAVE_TARGET_V3
TEST(CpuLevelDequantize, BandsMatchTheBaseline) {
    if (detect_cpu_level() != kCpuX86_64_V3) GTEST_SKIP() << "no x86-64-v3 processor";
    std::mt19937 rng(23);
    // Largest magnitude of each mix; 0 gives only zeros.
    const int32_t mixes[] = {0, 1, 7, 8, 63, 64, 2047, 1 << 20, INT32_MAX};
    int32_t checked = 0;
    for (const int32_t top : mixes) {
        std::uniform_int_distribution<int32_t> mag(0, top);
        for (int32_t sf = kMinScalefactor - 8; sf <= kMaxScalefactor + 8; sf += 3) {
            for (int32_t width = 0; width <= 40; ++width) {
                std::vector<int32_t> a(static_cast<std::size_t>(width) + 1);
                for (int32_t &v : a) {
                    v = mag(rng);
                    if (rng() & 1) v = -v;
                    // Mostly-small lanes with a rare large one, as in real bands.
                    if (top > 7 && rng() % 4 != 0) v %= 8;
                }
                if (top == INT32_MAX && width > 2) a[1] = INT32_MIN;
                std::vector<int32_t> b = a;
                dequantize_band(a.data(), width, sf);
                dequantize_band_v3(b.data(), width, sf);
                ASSERT_EQ(a, b) << "top " << top << " sf " << sf << " width " << width;
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 1000);
}
#endif

}  // namespace
}  // namespace kqbsac
