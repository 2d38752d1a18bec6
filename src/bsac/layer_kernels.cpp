// SPDX-License-Identifier: BSD-2-Clause
// The baseline instance of the layer decoding, and the table that picks the
// instance for a processor.
#include "bsac/layer_kernels.h"

#include "bsac/bit_coder.h"
#include "bsac/layer_reader.h"
#include "bsac/x86/layer_kernels_v3.h"

namespace kqbsac {

void decode_layers_baseline(const LayerFrame &f, BitReader &reader) {
    read_layers<BitDecoder>(f, reader);
}

void bsac_kernels_init(BsacKernels *k, int32_t cpu_level) {
    k->decode_layers = decode_layers_baseline;
    bsac_kernels_init_x86(k, cpu_level);
}

}  // namespace kqbsac
