// SPDX-License-Identifier: BSD-2-Clause
// Windowing and overlap-add (window_overlap_inl.h) compiled for x86-64-v3
// processors, where the compiler vectorises its loops with AVX2, and the
// init of the x86 synthesis kernels.
#include "filterbank/x86/synthesis_x86.h"

#if KQ_HAVE_TARGET_V3
#include "filterbank/window_overlap_inl.h"
#endif

namespace kqbsac {

#if KQ_HAVE_TARGET_V3
KQ_TARGET_V3 void window_v3(const int32_t *y, int16_t *pcm, int32_t *overlap,
                            int32_t window_sequence, int32_t cur_shape, int32_t prev_shape) {
    window_frame(y, pcm, overlap, window_sequence, cur_shape, prev_shape);
}
#endif

void synthesis_kernels_init_x86(SynthesisKernels *k, int32_t cpu_level) {
#if KQ_HAVE_TARGET_V3
    if (cpu_level == kCpuX86_64_V3) {
        k->imdct_short = imdct_short_v3;
        k->imdct_long = imdct_long_v3;
        k->window = window_v3;
    }
#else
    (void)k;
    (void)cpu_level;
#endif
}

}  // namespace kqbsac
