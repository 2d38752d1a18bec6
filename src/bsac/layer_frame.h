// SPDX-License-Identifier: BSD-2-Clause
// The frame that the layer engine (layer_engine.h) and its bit-plane walks
// (bit_plane_walks.h) work on, prepared once per frame for both
// directions by prepare_layer_frame: which header, layout, state, side
// information and spectra, and the channel and window-group counts, checked
// there once.
#pragma once

#include <cstdint>

#include "bsac/bsac_state.h"
#include "common/frame_geometry.h"
#include "common/frame_header.h"
#include "common/side_info.h"

namespace kqbsac {

// The engine relies on two channels at most: the coefficient records of a
// position's channels are written as one 64-bit word, and the walks are
// instantiated for one and two channels.
static_assert(kMaxChannels == 2);

struct LayerFrame {
    const FrameHeader *h = nullptr;
    LayerInfo *layers = nullptr;  // the layout (leftover_bits written)
    BsacState *st = nullptr;      // ranges, coefficient records, window starts
    SideInfo *side = nullptr;
    // Channel ch's 1024 quantised values (window-interleaved for short
    // windows).
    int32_t *spectrum[kMaxChannels] = {nullptr, nullptr};
    int32_t base_count = 0;  // base sub-layers
    int32_t count = 0;       // layers walked: base_count + enhancement layers
    int32_t channels = 1;    // 1 or 2
    int32_t groups = 1;      // window groups: 1 .. kMaxWindowGroups
};

// Clears the per-frame state of the layered coding (ranges, coefficient
// records, quad bounds, the spectrum in spec[ch], the band side information
// the layers fill), sets the first window of every group, and returns the
// frame with no layers yet; the layout fills base_count and count.
LayerFrame prepare_layer_frame(const FrameHeader &h, LayerInfo *layers, BsacState *st,
                               SideInfo *side, int32_t *const spec[kMaxChannels]);

}  // namespace kqbsac
