// SPDX-License-Identifier: BSD-2-Clause
// Framing of a raw ER BSAC stream by the frame_length field.
#include "bsacdec/raw_stream.h"

#include "common/decode_unit.h"
#include "kqbsac.h"

namespace kqbsac::bsacdec {

namespace {

constexpr int kChain = 4;  // frames in a row that show the framing again

bool plausible(uint32_t length, uint32_t last) {
    if (length < 3 || length > KQ_BSAC_MAX_FRAME_BYTES) return false;
    // The frames of one stream are of much the same length.
    return last == 0 || (length >= last / 2 && length <= last * 2);
}

}  // namespace

int raw_frames_follow(const uint8_t *data, size_t size, size_t at, bool at_end, uint32_t last,
                      const RawChainCheck *check) {
    RawSpan chain[kChain];
    int k = 0;
    for (; k < kChain; ++k) {
        if (at == size && at_end && k > 0) break;
        if (at + 2 > size) return at_end ? 0 : -1;
        const uint32_t length = kq_frame_length(data + at);
        if (!plausible(length, check != nullptr ? 0 : last)) return 0;
        chain[k] = {data + at, length};
        at += length;
        if (at > size) return at_end ? 0 : -1;
    }
    return check == nullptr || (*check)(chain, k) ? 1 : 0;
}

RawFrame next_raw_frame(const uint8_t *data, size_t size, size_t offset, uint32_t last,
                        const RawChainCheck *check) {
    if (offset >= size) return {RawFrameKind::end, size, 0};
    const size_t left = size - offset;
    if (left < 2) return {RawFrameKind::truncated, offset, left};
    const size_t f = kq_frame_length(data + offset);
    if (f == 0 || f > KQ_BSAC_MAX_FRAME_BYTES) {
        for (size_t at = offset + 1; at + 2 <= size; ++at)
            if (raw_frames_follow(data, size, at, true, last, check) == 1)
                return {RawFrameKind::lost, offset, at - offset};
        if (f == 0) return {RawFrameKind::zero, offset, left};
    }
    if (f > left) return {RawFrameKind::truncated, offset, left};
    return {RawFrameKind::frame, offset, f};
}

}  // namespace kqbsac::bsacdec
