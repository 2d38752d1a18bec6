// SPDX-License-Identifier: BSD-2-Clause
// Bit-sliced spectral data: new coefficients of a layer decoded from their
// top plane down, and refinement of everything decoded so far, both
// stopping exactly where the bit budget runs out and resumable from there.
#pragma once

#include <cstdint>

#include "bitstream/bit_reader.h"
#include "bsac/bsac_state.h"
#include "common/side_info.h"

namespace kqbsac {

// The spectrum being decoded: spectrum[ch] points at channel ch's 1024
// values (window-interleaved for short windows). State comes from st
// (coef, quad, ranges, window_start), cband_si from side.

// Coefficients [ranges[g].spec_start, ranges[g].spec_end) of group g on
// planes top_plane down to lowest_plane. limit_flag: sba_mode. Returns the
// bits used.
int32_t decode_new_coefficients(BitReader &r, ArithDecoder &d, BsacState *st, const SideInfo &side,
                                int32_t *const spectrum[2], int32_t channels, int32_t g,
                                int32_t top_plane, int32_t lowest_plane, int32_t budget,
                                int32_t limit_flag);

// Every group's [refine_start, refine_end) (mode 1) or [spec_start,
// refine_end) (mode 2), planes from the highest planes_left down to 1.
int32_t refine_coefficients(BitReader &r, ArithDecoder &d, BsacState *st, const SideInfo &side,
                            int32_t *const spectrum[2], int32_t channels, int32_t num_window_groups,
                            int32_t mode, int32_t budget, int32_t limit_flag);

}  // namespace kqbsac
