// SPDX-License-Identifier: BSD-2-Clause
// Framing of a raw ER BSAC stream by the frame_length field.
#include "bsacdec/raw_stream.h"

#include "common/decode_unit.h"

namespace kqbsac::bsacdec {

RawFrame next_raw_frame(const uint8_t *data, size_t size, size_t offset) {
    if (offset >= size) return {RawFrameKind::end, size, 0};
    const size_t left = size - offset;
    if (left < 2) return {RawFrameKind::truncated, offset, left};
    const size_t f = kq_frame_length(data + offset);
    if (f == 0) return {RawFrameKind::zero, offset, left};
    if (f > left) return {RawFrameKind::truncated, offset, left};
    return {RawFrameKind::frame, offset, f};
}

}  // namespace kqbsac::bsacdec
