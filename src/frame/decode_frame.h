// SPDX-License-Identifier: BSD-2-Clause
// The fixed order of the decoding steps of one frame.
#pragma once

#include "bitstream/bit_reader.h"
#include "common/status.h"
#include "frame/decoder_state.h"

namespace kqbsac {

// Decodes the frame the reader is set to into s->pcm. Returns kOk, or the
// status of the stage that refused the frame (no PCM then; overlap and
// shape unchanged).
Status decode_frame(DecoderState *s, BitReader &r);

}  // namespace kqbsac
