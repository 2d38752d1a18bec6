// SPDX-License-Identifier: BSD-2-Clause
// Framing of a raw ER BSAC stream: frames one after another, each starting
// with its 11-bit frame_length (the frame's size in bytes, header included;
// kq_frame_length in common/decode_unit.h). The splitter hands the decoder
// one frame per access unit, so a frame that fails to decode is seen as
// such and the next one still decodes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kqbsac::bsacdec {

enum class RawFrameKind {
    end,        // no bytes left
    frame,      // a whole frame of frame_length bytes
    truncated,  // fewer bytes left than the frame announces (or than two)
    zero,       // frame_length 0: the stream cannot be framed any further
};

struct RawFrame {
    RawFrameKind kind;
    size_t offset;  // where the unit starts in the stream
    size_t size;    // bytes of the unit: the frame, or everything left
};

// The unit at offset. A truncated or zero-length unit spans every byte left,
// so handing it to the decoder yields the decoder's own verdict on it, and
// the stream ends there.
RawFrame next_raw_frame(const uint8_t *data, size_t size, size_t offset);

}  // namespace kqbsac::bsacdec
