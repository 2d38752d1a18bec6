// SPDX-License-Identifier: BSD-2-Clause
// Synthesis of one channel: inverse MDCT, windowing for the four window
// sequences, overlap-add with the previous frame, and 16-bit PCM.
#pragma once

#include <cstdint>

namespace kqbsac {

// kind 0: 128-point short block, kind 1: 1024-point long block; in place.
// cpu_level (common/cpu_level.h) picks the version of the code compiled for
// the processor; every version gives the same result.
void inverse_mdct(int kind, int32_t *block, int32_t cpu_level = 0);

int synthesize_channel(int32_t *spectrum, int16_t *pcm, int32_t *overlap, int32_t window_sequence,
                       int32_t window_shape, int32_t prev_window_shape, int32_t cpu_level = 0);

}  // namespace kqbsac
