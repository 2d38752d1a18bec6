// SPDX-License-Identifier: BSD-2-Clause
// Encoder analysis followed by decoder synthesis gives the signal back: the
// stream writer's forward MDCT of a test signal, scaled to the decoder's
// coefficient units (5 fractional bits), synthesised frame by frame through
// every window-sequence transition and both window shapes, reproduces the
// input one frame later to within one PCM step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "../support/kernels.h"
#include "common/frame_header.h"
#include "filterbank/synthesis.h"
#include "writer/mdct.h"

namespace kqbsac {
namespace {

TEST(SynthesisRoundTrip, ForwardMdctThenSynthesisRestoresTheSignal) {
    struct Frame {
        int32_t seq, shape;
    } frames[] = {
        {ONLY_LONG_SEQUENCE, 0},   {LONG_START_SEQUENCE, 1}, {EIGHT_SHORT_SEQUENCE, 1},
        {EIGHT_SHORT_SEQUENCE, 0}, {LONG_STOP_SEQUENCE, 1},  {ONLY_LONG_SEQUENCE, 0},
        {ONLY_LONG_SEQUENCE, 1},   {LONG_START_SEQUENCE, 0}, {EIGHT_SHORT_SEQUENCE, 1},
        {LONG_STOP_SEQUENCE, 0},   {ONLY_LONG_SEQUENCE, 1},
    };
    const int count = static_cast<int>(sizeof frames / sizeof frames[0]);
    // A chirp with bursts after 1024 zeros. Frame f analyses samples
    // 1024 f .. 1024 f + 2047 and its synthesis completes the first 1024.
    std::vector<double> signal(1024 * (count + 1), 0.0);
    for (std::size_t i = 1024; i < signal.size(); ++i) {
        const double t = static_cast<double>(i) / signal.size();
        signal[i] = 12000.0 * std::sin(3.0 * i * t) + ((i / 300) % 7 == 3 ? 9000.0 : 0.0);
    }
    std::vector<int32_t> overlap(1024, 0);
    std::vector<int16_t> pcm(1024);
    int32_t prev_shape = 0;
    for (int f = 0; f < count; ++f) {
        std::vector<double> coef(1024);
        writer::forward_mdct_frame(signal.data() + 1024 * f, frames[f].seq, frames[f].shape,
                                   prev_shape, coef.data());
        std::vector<int32_t> spectrum(1024);
        for (int k = 0; k < 1024; ++k)
            spectrum[k] = static_cast<int32_t>(std::lround(coef[k] * 32.0));
        synthesize_channel(testing::synthesis_kernels(), spectrum.data(), pcm.data(),
                           overlap.data(), frames[f].seq, frames[f].shape, prev_shape);
        prev_shape = frames[f].shape;
        for (int n = 0; n < 1024; ++n)
            ASSERT_NEAR(pcm[n], signal[1024 * f + n], 1.0) << "frame " << f << " sample " << n;
    }
}

}  // namespace
}  // namespace kqbsac
