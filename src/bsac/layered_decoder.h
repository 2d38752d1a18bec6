// SPDX-License-Identifier: BSD-2-Clause
// The layered decoding of a frame: clears the frame's state, derives the
// layer layout, re-assembles the segments first for sba_mode 1, then walks
// the layers up to the target with the shared layer driver
// (layer_driver.h), restarting or continuing the arithmetic decoder, and
// puts short-window spectra back into window order at the end.
#pragma once

#include <cstdint>

#include "bitstream/bit_reader.h"
#include "bitstream/bit_writer.h"
#include "bsac/bsac_state.h"
#include "bsac/spectral_data.h"
#include "common/frame_header.h"
#include "common/side_info.h"
#include "common/status.h"
#include "tables/band_tables.h"

namespace kqbsac {

// a: target rate (top_layer + kBaseLayerKbps when none is configured); b: bit position
// after the general header. Leaves the quantised spectra in spectrum[ch]
// (window order); kernels: the bit-plane walks for the processor. Returns
// kOk, kBadFrame when the frame cannot be decoded, or kOutOfMemory when
// the segment buffer cannot be had.
Status decode_bsac_layers(int32_t a, int32_t b, FrameHeader *h, SideInfo *side, BsacState *st,
                          const BandTables &bands, int32_t spectrum[kMaxChannels][kFrameLen],
                          BitReader &r, const BsacKernels &kernels = {});

// Copies the data of layers 0 .. count - 1 from the frame reader (standing
// at the byte-aligned layer start b) into seg, an open writer, closing every
// segment with 32 zero bits and completing data past the frame's end with
// zero bytes; sets each layer's segment_pos. Returns kOutOfMemory when seg
// cannot grow.
Status build_segment_buffer(const FrameHeader &h, LayerInfo layers[kLayerRecords], int32_t count,
                            int32_t b, BitReader &frame, BitWriter *seg);

}  // namespace kqbsac
