// SPDX-License-Identifier: BSD-2-Clause
// The loop over the scalefactor bands of a frame that the spectral tools
// share: long windows band by band, short windows group by group, window by
// window (counted across groups) and band by band, every window of a group
// using the group's band entries b = g x max_sfb + sfb. Band counts are
// bounded here and the groups are those the parser checked
// (frame_shape_valid), so that a corrupt header can neither index past the
// 136 band entries nor past the 1024 coefficients.
#pragma once

#include <cstdint>

#include "common/frame_header.h"
#include "tables/band_tables.h"

namespace kqbsac {

// Calls fn(g, base, offset, max_sfb) for every window: the window's group
// g, its first coefficient position base and the band offsets of its
// max_sfb bands, which lie at base + offset[sfb] .. base + offset[sfb + 1]
// and use the band entries b = g x max_sfb + sfb.
template <class Fn>
inline void for_each_window(const FrameHeader &h, const BandTables &bands, Fn &&fn) {
    const bool is_short = h.window_sequence == EIGHT_SHORT_SEQUENCE;
    const int16_t *offset = is_short ? bands.swb_offset_short : bands.swb_offset_long;
    if (offset == nullptr) return;
    const int32_t num_swb = is_short ? bands.num_swb_short : bands.num_swb_long;
    const int32_t max_sfb = h.max_sfb < 0 ? 0 : (h.max_sfb > num_swb ? num_swb : h.max_sfb);
    if (!is_short) {
        fn(0, 0, offset, max_sfb);
        return;
    }
    const int32_t groups = frame_window_groups(h);
    int32_t w = 0;
    for (int32_t g = 0; g < groups; ++g)
        for (int32_t v = 0; v < h.window_group_length[g]; ++v, ++w)
            fn(g, kShortLen * w, offset, max_sfb);
}

// Calls fn(b, first, end) for every band below max_sfb of every window,
// with b the band entry and [first, end) the band's coefficient positions.
template <class Fn>
inline void for_each_band(const FrameHeader &h, const BandTables &bands, Fn &&fn) {
    for_each_window(h, bands, [&](int32_t g, int32_t base, const int16_t *offset, int32_t max_sfb) {
        for (int32_t sfb = 0; sfb < max_sfb; ++sfb)
            fn(g * max_sfb + sfb, base + offset[sfb], base + offset[sfb + 1]);
    });
}

}  // namespace kqbsac
