// SPDX-License-Identifier: BSD-2-Clause
// The layered decoding of a frame: prepares the frame's layer state,
// derives the layer layout, re-assembles the segments first for sba_mode 1,
// then runs the layer engine up to the target through the kernels table
// (layer_kernels.h), and puts short-window spectra back into window order
// at the end.
#pragma once

#include <cstdint>

#include "bitstream/bit_reader.h"
#include "bitstream/bit_writer.h"
#include "bsac/bsac_state.h"
#include "bsac/layer_kernels.h"
#include "common/frame_header.h"
#include "common/side_info.h"
#include "common/status.h"
#include "tables/band_tables.h"

namespace kqbsac {

// Decodes the layers of the frame whose header r has just read, up to
// target_rate (top_layer + kBaseLayerKbps when none is configured), with
// the layer decoding of `kernels`. Leaves the quantised spectra in
// spectrum[ch] (window order). Returns kOk, kBadFrame when the frame cannot
// be decoded, or kOutOfMemory when the segment buffer cannot be had.
// Eight parameters: the records it fills belong to the decoder's state of
// the frame sequence (frame/decoder_state.h), which this room must not
// know; each is passed on its own.
Status decode_bsac_layers(const BsacKernels &kernels, int32_t target_rate, FrameHeader *h,
                          SideInfo *side, BsacState *st, const BandTables &bands,
                          int32_t spectrum[kMaxChannels][kFrameLen], BitReader &r);

// Copies the data of layers 0 .. count - 1 from the frame reader (standing
// at the byte-aligned layer start layer_start) into seg, an open writer,
// closing every segment with 32 zero bits and completing data past the
// frame's end with zero bytes; sets each layer's segment_pos. Returns
// kOutOfMemory when seg cannot grow.
Status build_segment_buffer(const FrameHeader &h, LayerInfo layers[kLayerRecords], int32_t count,
                            int32_t layer_start, BitReader &frame, BitWriter *seg);

}  // namespace kqbsac
