// SPDX-License-Identifier: BSD-2-Clause
// Test support: a decoding state set up for a fresh stream of a sampling
// rate and channel count, as the decoder's set-up leaves it (with the
// kernels for this processor), and the layer decoding kernels on their own.
#pragma once

#include <cstdint>
#include <memory>

#include "common/cpu_level.h"
#include "frame/decoder_state.h"

namespace kqbsac::testing {

inline BsacKernels detected_bsac_kernels() {
    BsacKernels k;
    bsac_kernels_init(&k, detect_cpu_level());
    return k;
}

inline std::unique_ptr<DecoderState> fresh_stream_state(int32_t rate, int32_t channels) {
    auto s = std::make_unique<DecoderState>();
    build_band_tables(rate, 1024, &s->bands);
    reset_header_stream_state(&s->header, s->bands.sf_index, rate, channels, 1024);
    build_layer_budget(rate, channels, 1024, s->bsac.layers);
    kernels_init(&s->kernels, detect_cpu_level());
    return s;
}

}  // namespace kqbsac::testing
