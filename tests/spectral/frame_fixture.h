// SPDX-License-Identifier: BSD-2-Clause
// Frame headers and band tables for the spectral tool tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "common/frame_header.h"
#include "tables/band_tables.h"

namespace kqbsac {

// One group of one window, so a loop over groups and windows runs exactly once for a long frame.
inline FrameHeader long_frame(int32_t max_sfb, int32_t channels = 2) {
    FrameHeader h;
    h.window_sequence = ONLY_LONG_SEQUENCE;
    h.max_sfb = max_sfb;
    h.channels = channels;
    h.num_window_groups = 1;
    h.window_group_length[0] = 1;
    return h;
}

inline FrameHeader short_frame(int32_t max_sfb, std::initializer_list<int32_t> groups,
                               int32_t channels = 2) {
    FrameHeader h;
    h.window_sequence = EIGHT_SHORT_SEQUENCE;
    h.max_sfb = max_sfb;
    h.channels = channels;
    h.num_window_groups = static_cast<int32_t>(groups.size());
    int g = 0;
    // The lengths are stored in order and not checked. {3, 1, 4} means windows 0-2, 3 and 4-7, so
    // callers must make them add up to eight.
    for (int32_t len : groups) h.window_group_length[g++] = len;
    return h;
}

inline BandTables bands_for(int32_t rate) {
    BandTables b;
    build_band_tables(rate, 1024, &b);
    return b;
}

// Exact value of a coefficient: sign(x) |x|^(4/3) 2^((sf - 100) / 4) x 32.
inline double exact_coefficient(int64_t x, int32_t sf) {
    // The power is taken of the magnitude because pow gives NaN for a negative base with a
    // fractional exponent. Nothing is rounded or clamped: x = 2 at sf 100 gives about 80.63.
    const double mag = std::pow(std::fabs(static_cast<double>(x)), 4.0 / 3.0) * 32.0 *
                       std::pow(2.0, (sf - 100) / 4.0);
    return x < 0 ? -mag : mag;
}

}  // namespace kqbsac
