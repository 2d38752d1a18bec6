// SPDX-License-Identifier: BSD-2-Clause
// The order in which the layers carry a short-window frame's spectrum:
// within a window group of L windows, units of four coefficients go window
// by window, so coefficient k of the group's window w sits at
// ((k / 4) x L + w) x 4 + k mod 4 from the group's start (its first window
// x 128). These functions move whole spectra between that order and window
// order (window w at 128 w).
#pragma once

#include <cstdint>

#include "common/frame_geometry.h"
#include "common/frame_header.h"

namespace kqbsac {

// Coefficient k of window w of a group of len windows, in the group's order.
constexpr int32_t interleaved_index(int32_t k, int32_t w, int32_t len) {
    return ((k >> 2) * len + w) * 4 + (k & 3);
}

// Group-interleaved src to window-ordered dst, for the header's channels
// and window groups (frame_shape_valid).
void deinterleave_short_spectrum(const FrameHeader &h, const int32_t src[kMaxChannels][kFrameLen],
                                 int32_t dst[kMaxChannels][kFrameLen]);

// Window-ordered src to group-interleaved dst.
void interleave_short_spectrum(const FrameHeader &h, const int32_t src[kMaxChannels][kFrameLen],
                               int32_t dst[kMaxChannels][kFrameLen]);

}  // namespace kqbsac
