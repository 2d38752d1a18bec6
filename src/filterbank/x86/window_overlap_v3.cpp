// SPDX-License-Identifier: BSD-2-Clause
// Windowing and overlap-add (window_overlap_inl.h) compiled for x86-64-v3
// processors, where the compiler vectorises its loops with AVX2. Empty on
// other targets.
#include "common/cpu_level.h"

#if KQ_HAVE_TARGET_V3

#include "filterbank/synthesis.h"
#include "filterbank/window_overlap_inl.h"

namespace kqbsac {

KQ_TARGET_V3 void window_v3(const int32_t *y, int16_t *pcm, int32_t *overlap,
                            int32_t window_sequence, int32_t cur_shape, int32_t prev_shape) {
    window_frame(y, pcm, overlap, window_sequence, cur_shape, prev_shape);
}

}  // namespace kqbsac

#endif
