// SPDX-License-Identifier: BSD-2-Clause
// The fixed-point inverse MDCT against the DCT-IV sum in double precision:
// y[i] = U[N-1-i] / 2N for i < N/2 and -U[N-1-i] / 2N above, within 4.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "../support/kernels.h"
#include "filterbank/synthesis.h"

namespace kqbsac {
namespace {

constexpr double kPi = 3.14159265358979323846;

// U[m] = sum_k X[k] cos(pi/N (m + 1/2)(k + 1/2)), with the angle reduced
// exactly in integers before the cosine.
std::vector<double> expected_output(const std::vector<int32_t> &x) {
    const int64_t n = static_cast<int64_t>(x.size());
    std::vector<double> u(n, 0.0);
    for (int64_t m = 0; m < n; ++m) {
        double sum = 0.0;
        for (int64_t k = 0; k < n; ++k) {
            if (x[k] == 0) continue;
            const int64_t p = ((2 * m + 1) * (2 * k + 1)) % (8 * n);
            sum += x[k] * std::cos(kPi * static_cast<double>(p) / (4.0 * n));
        }
        u[m] = sum;
    }
    std::vector<double> y(n);
    for (int64_t i = 0; i < n; ++i) {
        const double v = u[n - 1 - i] / (2.0 * n);
        y[i] = i < n / 2 ? v : -v;
    }
    return y;
}

// Largest |y - expected| over the block; the index of it in *where.
double max_error(const std::vector<int32_t> &in, int *where) {
    std::vector<int32_t> block = in;
    inverse_mdct(testing::synthesis_kernels(),
                 block.size() == 1024 ? BlockLength::kLong : BlockLength::kShort, block.data());
    const std::vector<double> want = expected_output(in);
    double worst = 0.0;
    *where = 0;
    for (std::size_t i = 0; i < block.size(); ++i) {
        const double e = std::fabs(block[i] - want[i]);
        if (e > worst) {
            worst = e;
            *where = static_cast<int>(i);
        }
    }
    return worst;
}

TEST(InverseMdct, ZeroBlockStaysZero) {
    for (int n : {128, 1024}) {
        std::vector<int32_t> block(n, 0);
        inverse_mdct(testing::synthesis_kernels(),
                     n == 1024 ? BlockLength::kLong : BlockLength::kShort, block.data());
        for (int i = 0; i < n; ++i) ASSERT_EQ(block[i], 0) << n << " at " << i;
    }
}

TEST(InverseMdct, SingleCoefficientsMatchDctIv) {
    struct Case {
        int n, index;
        int32_t value;
    } cases[] = {
        {1024, 5, 1 << 20},  {1024, 0, 1 << 27},     {1024, 1023, -(1 << 27)},
        {1024, 511, 123457}, {1024, 512, -999999},   {1024, 300, 1 << 26},
        {128, 0, 1 << 27},   {128, 127, -(1 << 27)}, {128, 64, 1 << 20},
        {128, 3, -1000},     {128, 77, 5},
    };
    for (const Case &c : cases) {
        std::vector<int32_t> x(c.n, 0);
        x[c.index] = c.value;
        int at = 0;
        EXPECT_LE(max_error(x, &at), 4.0)
            << "N " << c.n << " X[" << c.index << "] = " << c.value << ", worst at " << at;
    }
}

TEST(InverseMdct, FullScaleBlocksMatchDctIv) {
    // Blocks at the top of the coefficient range (2^27): random values,
    // random signs at full magnitude, constant and alternating blocks, which
    // drive single FFT bins to the largest sums.
    std::mt19937 rng(20240607);
    std::uniform_int_distribution<int32_t> any(-(1 << 27), 1 << 27);
    const int32_t full = 1 << 27;
    for (int n : {128, 1024}) {
        for (int pattern = 0; pattern < 7; ++pattern) {
            std::vector<int32_t> x(n);
            for (int k = 0; k < n; ++k) {
                switch (pattern) {
                    case 0:
                    case 1:
                    case 2:
                        x[k] = any(rng);
                        break;
                    case 3:
                        x[k] = (rng() & 1) ? full : -full;
                        break;
                    case 4:
                        x[k] = full;
                        break;
                    case 5:
                        x[k] = (k & 1) ? -full : full;
                        break;
                    default:
                        x[k] = -full;
                        break;
                }
            }
            int at = 0;
            EXPECT_LE(max_error(x, &at), 4.0)
                << "N " << n << " pattern " << pattern << ", worst at " << at;
        }
    }
}

TEST(InverseMdct, SmallRandomBlocksMatchDctIv) {
    // Small values, where the flooring of each product is a large part of
    // the result.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int32_t> small(-3000, 3000);
    for (int n : {128, 1024}) {
        for (int rep = 0; rep < 3; ++rep) {
            std::vector<int32_t> x(n);
            for (int32_t &v : x) v = small(rng);
            int at = 0;
            EXPECT_LE(max_error(x, &at), 4.0) << "N " << n << ", worst at " << at;
        }
    }
}

}  // namespace
}  // namespace kqbsac
