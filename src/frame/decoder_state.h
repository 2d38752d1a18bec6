// SPDX-License-Identifier: BSD-2-Clause
// The decoding state of one stream: everything a frame is decoded with,
// from the header to the PCM. The decoder instance holds one of these
// beside its configuration and intake members.
#pragma once

#include <cstdint>

#include "bsac/bsac_state.h"
#include "bsac/layer_kernels.h"
#include "common/frame_header.h"
#include "common/side_info.h"
#include "filterbank/synthesis.h"
#include "spectral/dequantize.h"
#include "tables/band_tables.h"

namespace kqbsac {

// The arch-specific kernels of the decoder, filled once at set-up for the
// processor's instruction-set level.
struct Kernels {
    BsacKernels bsac;
    SynthesisKernels synthesis;
    DequantizeKernels dequantize;
};

inline void kernels_init(Kernels *k, int32_t cpu_level) {
    bsac_kernels_init(&k->bsac, cpu_level);
    synthesis_kernels_init(&k->synthesis, cpu_level);
    dequantize_kernels_init(&k->dequantize, cpu_level);
}

struct DecoderState {
    int16_t *pcm[kMaxChannels] = {nullptr, nullptr};      // 1024 samples per channel
    int32_t *overlap[kMaxChannels] = {nullptr, nullptr};  // 1024 values per channel
    int32_t frame_len = 0;
    int32_t target_rate = 0;  // 0: every layer; else 16..64
    FrameHeader header;
    SideInfo side;
    TnsChannelData tns[kMaxChannels];
    BandTables bands;
    int32_t spectrum[kMaxChannels][kFrameLen] = {};
    BsacState bsac;
    Kernels kernels;
};

}  // namespace kqbsac
