// SPDX-License-Identifier: BSD-2-Clause
// Synthesis of one channel's frame: the inverse MDCT of its spectrum, then
// the window and overlap-add (window_overlap_inl.h), each through the
// synthesis kernels of the decoder. This file holds the baseline instance
// of the windowing and the table that picks the kernels for a processor.
#include "filterbank/synthesis.h"
#include "filterbank/window_overlap_inl.h"

namespace kqbsac {

void window_baseline(const int32_t *y, int16_t *pcm, int32_t *overlap, int32_t window_sequence,
                     int32_t cur_shape, int32_t prev_shape) {
    window_frame(y, pcm, overlap, window_sequence, cur_shape, prev_shape);
}

void synthesis_kernels_init(SynthesisKernels *k, int32_t cpu_level) {
    *k = SynthesisKernels{};
#if KQ_HAVE_TARGET_V3
    if (cpu_level == kCpuX86_64_V3) {
        k->imdct_short = imdct_short_v3;
        k->imdct_long = imdct_long_v3;
        k->window = window_v3;
    }
#else
    (void)cpu_level;
#endif
}

void inverse_mdct(BlockLength n, int32_t *block, const SynthesisKernels &k) {
    if (n == BlockLength::kShort)
        k.imdct_short(block);
    else
        k.imdct_long(block);
}

void synthesize_channel(int32_t *spectrum, int16_t *pcm, int32_t *overlap, int32_t window_sequence,
                        int32_t window_shape, int32_t prev_window_shape,
                        const SynthesisKernels &k) {
    if (window_sequence == EIGHT_SHORT_SEQUENCE) {
        for (int w = 0; w < kShortWindows; ++w) k.imdct_short(spectrum + kShortLen * w);
    } else {
        k.imdct_long(spectrum);
    }
    k.window(spectrum, pcm, overlap, window_sequence, window_shape != 0 ? 1 : 0,
             prev_window_shape != 0 ? 1 : 0);
}

}  // namespace kqbsac
