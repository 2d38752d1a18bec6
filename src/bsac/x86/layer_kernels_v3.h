// SPDX-License-Identifier: BSD-2-Clause
// The layer decoding compiled for x86-64-v3 processors, and the init that
// puts it into the table. On other targets, and in a build that always
// selects the baseline, the init leaves the table as it is.
#pragma once

#include <cstdint>

#include "bitstream/bit_reader.h"
#include "bsac/layer_frame.h"
#include "common/cpu_level.h"

namespace kqbsac {

struct BsacKernels;

#if KQ_HAVE_TARGET_V3
void decode_layers_v3(const LayerFrame &f, BitReader &reader);
#endif

void bsac_kernels_init_x86(BsacKernels *k, int32_t cpu_level);

}  // namespace kqbsac
