// SPDX-License-Identifier: BSD-2-Clause
// The state of the layered coding of a frame: layer records, per-group
// progress, the arithmetic decoder and its saved states, the resumable
// bit-plane state of every coefficient, the short-window spectrum in
// decoding order, the layout kept from the previous frame and the segment
// buffer. Owned by the decoder instance and cleared for every frame, but
// for the layout cache, the layer records' budget and the segment buffer;
// the stream writer keeps one as its picture of what the decoder holds.
#pragma once

#include <cstdint>

#include "bitstream/bit_writer.h"
#include "bsac/arith_decoder.h"
#include "bsac/layer_layout.h"
#include "common/frame_geometry.h"

namespace kqbsac {

// Bit-plane state of one coefficient of one channel.
struct CoefState {
    uint16_t mag_bits = 0;  // magnitude bits decoded so far (0: not significant)
    uint8_t sign_done = 0;
    uint8_t planes_left = 0;
};

// Context of one group of four coefficients of one channel.
struct QuadContext {
    int32_t sig_mask = 0;
    int32_t plane_bits = 0;
};

struct BsacState {
    LayerInfo layers[kLayerRecords];      // budget table and layer records
    LayerRange ranges[kMaxWindowGroups];  // per window group
    int32_t scaled_band_offsets[kMaxWindowGroups][kBandOffsets] = {};
    ArithDecoder arith;  // current decoder
    ArithDecoder arith_slots[kMaxDecodedLayers];
    CoefState coef[kFrameLen][kMaxChannels];  // [coefficient][channel]
    QuadContext quad[kMaxChannels][kQuads];
    int32_t quant_spec_interleaved[kMaxChannels][kFrameLen] = {};
    int32_t window_start[kMaxWindowGroups] = {};  // first window of each group
    // Per quad of positions (position / 4): an upper bound of planes_left
    // over the quad's coefficients of the frame's channels, capped at 16, so
    // that the bit-plane walks skip quads with nothing left on a plane. The
    // layered driver keeps it (quad_planes_kept 1); in a state set up by
    // other means each walk derives it first.
    uint8_t quad_planes[kQuads] = {};
    int32_t quad_planes_kept = 0;
    // The layout kept between frames, and the base sub-layers of the last
    // frame laid out.
    LayoutCache layout_cache;
    int32_t base_layer_count = 0;
    // The buffer that sba_mode 1 frames re-assemble their segments in. A
    // decoder instance opens it at set-up and keeps it (grown, if a frame
    // ever needed more) until it closes, so that no frame allocates; with
    // no buffer here the layered driver opens one for the frame.
    BitWriter segments;
};

// The segment buffer's first size; it grows for larger frames.
inline constexpr int32_t kSegmentBufferBytes = 2048;

// Saved decoder states, one per layer.
inline void arith_slot_init(BsacState &s, int slot) { s.arith_slots[slot] = ArithDecoder{}; }
inline void arith_slot_save(BsacState &s, int slot) { s.arith_slots[slot] = s.arith; }
inline void arith_slot_load(BsacState &s, int slot) { s.arith = s.arith_slots[slot]; }

}  // namespace kqbsac
