// SPDX-License-Identifier: BSD-2-Clause
// PCM delivery (see deliver.h). The caller's buffer may have any
// alignment and no byte past the copied samples is touched: mono is copied
// as it is where the host's byte order is the output's, stereo goes through
// the decoder's interleaving kernel.
#include "api/deliver.h"

#include <bit>
#include <cstring>

namespace kqbsac {

Status deliver_pcm(const DecoderState *s, int32_t available, int32_t *index, int32_t channels,
                   uint8_t *dst, int32_t space, int32_t *written) {
    if (!s || !written || !index) return Status::kBadValue;
    const bool mono = channels == 1;
    if (!s->pcm[0] || (!mono && (!s->pcm[1] || !s->kernels.synthesis.interleave)))
        return Status::kBadValue;
    const int32_t start = *index;
    if (start < 0 || available < 0 || start > s->frame_len || available > s->frame_len - start)
        return Status::kBadValue;

    const int32_t frame_bytes = mono ? 2 : 4;
    if (space < frame_bytes) return Status::kNoOutputSpace;
    if (!dst) return Status::kBadValue;
    const int32_t fit = space / frame_bytes;
    const int32_t count = available > fit ? fit : available;

    const int16_t *left = s->pcm[0] + start;
    if (!mono) {
        s->kernels.synthesis.interleave(left, s->pcm[1] + start, dst, count);
    } else if constexpr (std::endian::native == std::endian::little) {
        // The samples' own bytes are already in output order.
        std::memcpy(dst, left, static_cast<std::size_t>(count) * 2);
    } else {
        for (int32_t i = 0; i < count; ++i) {
            const uint16_t v = static_cast<uint16_t>(left[i]);
            dst[2 * i] = static_cast<uint8_t>(v);
            dst[2 * i + 1] = static_cast<uint8_t>(v >> 8);
        }
    }
    *written += count * frame_bytes;
    if (available > fit) {
        *index = start + count;
        return Status::kMoreOutput;
    }
    *index = 0;
    return Status::kOk;
}

}  // namespace kqbsac
