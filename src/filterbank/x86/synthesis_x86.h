// SPDX-License-Identifier: BSD-2-Clause
// The synthesis kernels for x86-64-v3 processors (the AVX2 inverse MDCT of
// imdct_avx2.cpp, the windowing of window_overlap_v3.cpp) and the init that
// puts them into a table. On other targets the init leaves the table as it
// is.
#pragma once

#include <cstdint>

#include "common/cpu_level.h"
#include "filterbank/synthesis.h"

namespace kqbsac {

#if KQ_HAVE_TARGET_V3
void imdct_short_v3(int32_t *block);
void imdct_long_v3(int32_t *block);
void window_v3(const int32_t *y, int16_t *pcm, int32_t *overlap, int32_t window_sequence,
               int32_t cur_shape, int32_t prev_shape);
void interleave_v3(const int16_t *left, const int16_t *right, uint8_t *dst, int32_t count);
#endif

void synthesis_kernels_init_x86(SynthesisKernels *k, int32_t cpu_level);

}  // namespace kqbsac
