// SPDX-License-Identifier: BSD-2-Clause
// Framing of a raw ER BSAC stream: frames one after another, each starting
// with its 11-bit frame_length (the frame's size in bytes, header included;
// kq_frame_length in common/decode_unit.h). The splitter hands the decoder
// one frame per access unit, so a frame that fails to decode is seen as
// such and the next one still decodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace kqbsac::bsacdec {

enum class RawFrameKind {
    end,        // no bytes left
    frame,      // a whole frame of frame_length bytes
    truncated,  // fewer bytes left than the frame announces (or than two)
    zero,       // frame_length 0, and no framing after it: the rest is one unit
    lost,       // no frame (frame_length 0 or above 512): the bytes up to where
                // frames follow one another again
};

// A test the frames of a candidate chain must pass besides their lengths
// (raw_frames_follow): given them in stream order, true when they are frames
// of this stream. Bytes that are no frames make chains of lengths that fit
// as often as the lengths the frames take vary, so the lengths alone cannot
// tell.
struct RawSpan {
    const uint8_t *data;
    size_t size;
};
using RawChainCheck = std::function<bool(const RawSpan *frames, int count)>;

struct RawFrame {
    RawFrameKind kind;
    size_t offset;  // where the unit starts in the stream
    size_t size;    // bytes of the unit: the frame, or everything left
};

// The unit at offset. A truncated or zero-length unit spans every byte left,
// so handing it to the decoder yields the decoder's own verdict on it, and
// the stream ends there. Where a frame_length cannot be right (0, or above
// 512 bytes), the framing was lost: the bytes up to the next place where it
// resumes (raw_frames_follow, from the end of the data) are one unit, which
// the decoder refuses. last is the length of the last good frame (0: none).
RawFrame next_raw_frame(const uint8_t *data, size_t size, size_t offset, uint32_t last = 0,
                        const RawChainCheck *check = nullptr);

// Whether the framing resumes at `at`: four frames in a row of plausible
// length, or frames that reach the end of the stream exactly. 1 yes, 0 no,
// -1 when more of the stream is needed to tell (at_end false). Without a
// check, a plausible length is 3 to 512 bytes and within a factor of two of
// `last` when it is not 0; with one, any of 3 to 512 bytes (the frames of a
// stream with a bit reservoir vary more than that), and the chain must pass
// the check.
int raw_frames_follow(const uint8_t *data, size_t size, size_t at, bool at_end, uint32_t last,
                      const RawChainCheck *check = nullptr);

}  // namespace kqbsac::bsacdec
