// SPDX-License-Identifier: BSD-2-Clause
// The layer decoding (bsac/layer_reader.h) compiled for x86-64-v3
// processors, with the walks' bit source of x86/bit_decoder_v3.h: the
// one-cycle leading-zero count and the flag-free shifts shorten the
// arithmetic decoder's chain.
#include "bsac/x86/layer_kernels_v3.h"

#include "bsac/layer_kernels.h"

#if KQ_HAVE_TARGET_V3
#include "bsac/layer_reader.h"
#include "bsac/x86/bit_decoder_v3.h"
#endif

namespace kqbsac {

#if KQ_HAVE_TARGET_V3
KQ_TARGET_V3 void decode_layers_v3(const LayerFrame &f, BitReader &reader) {
    read_layers<BitDecoderV3>(f, reader);
}
#endif

void bsac_kernels_init_x86(BsacKernels *k, int32_t cpu_level) {
#if KQ_HAVE_TARGET_V3
    if (cpu_level == kCpuX86_64_V3) k->decode_layers = decode_layers_v3;
#else
    (void)k;
    (void)cpu_level;
#endif
}

}  // namespace kqbsac
