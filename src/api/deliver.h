// SPDX-License-Identifier: BSD-2-Clause
// Delivery of a decoded frame's PCM into the caller's byte buffer: signed
// 16-bit samples, least significant byte first, mono as is and stereo
// interleaved left then right, as much as fits in whole sample frames.
#pragma once

#include <cstdint>

#include "common/status.h"
#include "frame/decoder_state.h"

namespace kqbsac {

// Copies up to `available` sample frames of s->pcm, starting at sample
// *index, into dst (space bytes, any alignment). Any channel count other
// than 1 is delivered as stereo. On return *index is where the next
// delivery starts (0 once everything was delivered) and *written has grown
// by the bytes copied. Stereo goes through the state's interleaving kernel
// (kernels_init). Returns kOk (all delivered), kMoreOutput (the space ran
// out first), kNoOutputSpace (the space holds no sample frame; nothing
// copied) or kBadValue (no state, no count or index pointer, no PCM buffer
// or interleaving kernel, or an index range outside the frame). Seven parameters: the source
// (state, count, position, channels) and the caller's output descriptor
// (buffer, size, bytes written), which the C interface hands over as
// loose fields.
Status deliver_pcm(const DecoderState *s, int32_t available, int32_t *index, int32_t channels,
                   uint8_t *dst, int32_t space, int32_t *written);

}  // namespace kqbsac
