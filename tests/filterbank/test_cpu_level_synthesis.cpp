// SPDX-License-Identifier: BSD-2-Clause
// The filterbank compiled for this processor's instruction-set level must
// give exactly what the baseline code gives: every transform size, inputs
// up to the largest coefficients, every window sequence and shape.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "../support/kernels.h"
#include "common/cpu_level.h"
#include "filterbank/synthesis.h"

namespace kqbsac {
namespace {

// Each trial runs one block through both kernel sets and demands equal integers with no tolerance.
// The fixed seed makes a failing trial number repeatable.
TEST(CpuLevelSynthesis, InverseMdctMatchesTheBaseline) {
    const SynthesisKernels native = testing::synthesis_kernels(detect_cpu_level());
    const SynthesisKernels baseline = testing::synthesis_kernels(kCpuBaseline);
    std::mt19937 rng(11);
    for (int trial = 0; trial < 200; ++trial) {
        const BlockLength len = trial & 1 ? BlockLength::kLong : BlockLength::kShort;
        const int n = len == BlockLength::kLong ? kFrameLen : kShortLen;
        // Odd trials are long and 20 is even, so long blocks take the odd widths 9 to 27 and short
        // ones the even widths 8 to 26; trial 27 is long with 15 bits.
        const int bits = 8 + trial % 20;  // magnitudes up to 2^27
        std::uniform_int_distribution<int32_t> d(-(1 << bits), 1 << bits);
        std::vector<int32_t> a(n);
        // Trials divisible by 9 ignore the width and alternate +2^27 and -2^27, so both lengths
        // meet full scale: trial 0 is short, trial 9 long.
        for (int i = 0; i < n; ++i)
            a[i] = trial % 9 != 0 ? d(rng) : (i & 1 ? -(1 << 27) : (1 << 27));
        // The transform works in place, so the copy must be taken before the first call.
        std::vector<int32_t> b = a;
        inverse_mdct(baseline, len, a.data());
        inverse_mdct(native, len, b.data());
        ASSERT_EQ(a, b) << "trial " << trial;
    }
}

TEST(CpuLevelSynthesis, SynthesisMatchesTheBaselineOverAStream) {
    const SynthesisKernels native = testing::synthesis_kernels(detect_cpu_level());
    const SynthesisKernels baseline = testing::synthesis_kernels(kCpuBaseline);
    std::mt19937 rng(12);
    std::uniform_int_distribution<int32_t> d(-(1 << 22), 1 << 22);
    // Each kernel set keeps its own overlap buffer across frames, so a difference can carry into
    // later output.
    std::vector<int32_t> ov_a(1024, 0), ov_b(1024, 0);
    std::vector<int16_t> pcm_a(1024), pcm_b(1024);
    int32_t prev_shape = 0;
    for (int frame = 0; frame < 64; ++frame) {
        // The sequence changes every frame and the shape every four: frame 5 gives sequence 1,
        // shape 1.
        const int32_t seq = frame % 4, shape = (frame / 4) & 1;
        std::vector<int32_t> sa(1024);
        for (int32_t &v : sa) v = d(rng);
        std::vector<int32_t> sb = sa;
        synthesize_channel(baseline, sa.data(), pcm_a.data(), ov_a.data(), seq, shape, prev_shape);
        synthesize_channel(native, sb.data(), pcm_b.data(), ov_b.data(), seq, shape, prev_shape);
        ASSERT_EQ(pcm_a, pcm_b) << "frame " << frame;
        ASSERT_EQ(ov_a, ov_b) << "frame " << frame;
        // Updated only after both calls, so frame 4 runs with shape 1 and previous shape 0.
        prev_shape = shape;
    }
}

}  // namespace
}  // namespace kqbsac
