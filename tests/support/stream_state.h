// SPDX-License-Identifier: BSD-2-Clause
// Test support: a decoding state set up for a fresh stream of a sampling
// rate and channel count, as the decoder's set-up leaves it.
#pragma once

#include <cstdint>
#include <memory>

#include "frame/decoder_state.h"

namespace kqbsac::testing {

inline std::unique_ptr<DecoderState> fresh_stream_state(int32_t rate, int32_t channels) {
    auto s = std::make_unique<DecoderState>();
    build_band_tables(rate, 1024, &s->bands);
    reset_header_stream_state(&s->header, s->bands.sf_index, rate, channels, 1024);
    build_layer_budget(rate, channels, 1024, s->bsac.layers);
    return s;
}

}  // namespace kqbsac::testing
