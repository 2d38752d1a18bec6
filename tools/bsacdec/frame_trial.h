// SPDX-License-Identifier: BSD-2-Clause
// Whether the bytes where a raw stream's framing seems to resume are frames
// of that stream. Bytes that are no frames (garbage, a stretch of another
// stream) make chains of frame lengths that fit one another often, the more
// so the more the stream's frame lengths vary; far fewer of them also read
// as headers that agree with the frames after them and decode. So a chain
// of candidate frames is taken only when the header fields that stay the
// same from frame to frame of a stream (header_length, sba_mode, the
// reserved bit) agree along it, each frame's window meets the one before,
// and a decoder of its own, apart from the one that plays the stream,
// decodes every frame of it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bsacdec/raw_stream.h"

namespace kqbsac::bsacdec {

// The check for a stream of this AudioSpecificConfig; empty (no check, the
// lengths alone) when the library does not open it, in which case the
// stream is not decoded anyway.
RawChainCheck frame_trial_check(const uint8_t *asc, size_t size);

}  // namespace kqbsac::bsacdec
