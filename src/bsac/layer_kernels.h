// SPDX-License-Identifier: BSD-2-Clause
// The layer decoding of a frame as a kernel (a table entry that no init
// filled is null, never a silent baseline): the layer engine
// (layer_engine.h) with the decoding layer coder (layer_reader.h), compiled
// once per instruction-set level. The decoder's table of kernels holds one
// entry for it, so a frame makes one call through the table, never one
// per walk or symbol.
#pragma once

#include "bitstream/bit_reader.h"
#include "bsac/layer_frame.h"

namespace kqbsac {

// Reads the layers of a prepared and laid-out frame from `reader` (the
// frame, or with sba_mode 1 the segment buffer).
using LayerDecodeKernel = void (*)(const LayerFrame &f, BitReader &reader);

void decode_layers_baseline(const LayerFrame &f, BitReader &reader);

struct BsacKernels {
    LayerDecodeKernel decode_layers = nullptr;
};

// The kernels for cpu_level (common/cpu_level.h).
void bsac_kernels_init(BsacKernels *k, int32_t cpu_level);

}  // namespace kqbsac
