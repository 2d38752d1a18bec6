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

RawStreamShape scan_raw_stream(const uint8_t *data, size_t size) {
    RawStreamShape shape{0, false};
    size_t offset = 0;
    for (;;) {
        const RawFrame f = next_raw_frame(data, size, offset);
        if (f.kind == RawFrameKind::end) break;
        ++shape.frames;
        if (f.kind != RawFrameKind::frame) {
            shape.broken_tail = true;
            break;
        }
        offset += f.size;
    }
    return shape;
}

}  // namespace kqbsac::bsacdec
