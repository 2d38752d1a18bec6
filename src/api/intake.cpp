// SPDX-License-Identifier: BSD-2-Clause
// KQ_BSAC_decoder_dec: access-unit intake and the frame loop. Each call
// first delivers PCM left over from the previous call, then continues with
// frames left over from it or stages the new chunk of every stream; it cuts
// the staged bytes into frames by the 11-bit frame_length at the head of
// each, decodes them one after another and appends their PCM to the
// caller's buffer. What does not fit waits in the instance for the next call.
#include <cstring>

#include "api/deliver.h"
#include "api/instance.h"
#include "common/alloc.h"
#include "frame/decode_frame.h"
#include "kqbsac.h"

namespace kqbsac {

int32_t stage_input(KQ_BSAC_Decoder *d, KQ_BSAC_InputDescriptor *inputs) {
    bool fresh = false;
    for (int32_t i = 0; i < d->stream_count; ++i) {
        // A negative length is refused before anything is staged.
        if (inputs[i].length < 0) return KQ_BSAC_ERR_ARG;
        if (inputs[i].length != 0 && inputs[i].length > inputs[i].consumed) fresh = true;
    }
    if (!fresh) return KQ_BSAC_ERR_ARG;  // nothing new to decode

    BitWriter &w = d->staging;
    bit_writer_reset(&w, 0);
    for (int32_t i = 0; i < d->stream_count; ++i) {
        KQ_BSAC_InputDescriptor &in = inputs[i];
        const int64_t need = int64_t{w.pos} + in.length;
        if (need > w.capacity) {
            if (need > kStagingMaxBytes) return KQ_BSAC_ERR_MEMORY;
            // Grow to exactly what this call needs; a failed growth keeps
            // the old buffer and what was staged in it.
            auto *grown = static_cast<uint8_t *>(mem_alloc(static_cast<std::size_t>(need)));
            if (!grown) return KQ_BSAC_ERR_MEMORY;
            if (w.pos > 0) std::memcpy(grown, w.buf, static_cast<std::size_t>(w.pos));
            mem_free(w.buf);
            w.buf = grown;
            w.capacity = static_cast<int32_t>(need);
        }
        if (in.length > 0 && !in.data) return KQ_BSAC_ERR_MEMORY;
        bit_writer_append(&w, in.data, in.length);
        in.consumed = in.length;  // every chunk is taken whole
    }
    bit_writer_finish(&w, nullptr);
    return KQ_BSAC_OK;
}

}  // namespace kqbsac

using kqbsac::deliver_pcm;

extern "C" KQ_BSAC_API int32_t KQ_BSAC_decoder_dec(KQ_BSAC_Handle handle,
                                                   KQ_BSAC_InputDescriptor *inputs,
                                                   KQ_BSAC_OutputDescriptor *output) {
    if (!handle || !inputs || !output) return KQ_BSAC_ERR_ARG;
    KQ_BSAC_Decoder *d = handle;
    // `written` is valid on every return from here on.
    output->written = 0;
    if (!d->initialized) {
        const int32_t rc = kqbsac::ensure_initialized(d, 0);
        if (rc != KQ_BSAC_OK) return rc;
    }
    if (!output->buffer || output->capacity <= 0) return KQ_BSAC_ERR_ARG;

    kqbsac::DecoderState &s = d->state;
    const int32_t n = s.frame_len;
    const int32_t capacity = output->capacity;
    uint8_t *const buffer = output->buffer;
    int32_t w = 0;

    // The rest of a partly delivered frame comes first.
    if (d->pcm_pending) {
        int32_t index = d->pcm_resume;
        const int32_t rc = deliver_pcm(&s, n - index, &index, d->channels, buffer, capacity, &w);
        if (rc == KQ_BSAC_MORE_OUTPUT) {
            d->pcm_resume = index;
            output->written = w;
            return KQ_BSAC_MORE_OUTPUT;
        }
        if (rc != KQ_BSAC_OK) return rc;  // everything pending is kept
        d->pcm_pending = 0;
        d->pcm_resume = 0;
        if (w >= capacity) {
            output->written = capacity;
            return d->frames_pending ? KQ_BSAC_MORE_OUTPUT : KQ_BSAC_OK;
        }
        output->written = w;
    }

    // Frames left from an earlier call, or this call's chunks.
    const uint8_t *p;
    int32_t left;
    if (d->frames_pending) {
        p = d->pending_frame;
        left = d->pending_len;
    } else {
        const int32_t rc = kqbsac::stage_input(d, inputs);
        if (rc != KQ_BSAC_OK) {
            // Having delivered the rest of a frame, the call has done its
            // work even when no new data came with it.
            return (rc == KQ_BSAC_ERR_ARG && w > 0) ? KQ_BSAC_OK : rc;
        }
        p = d->staging.buf;
        left = d->staging.end;
    }

    int32_t result = KQ_BSAC_OK;
    bool last = false;
    bool output_pending = false;
    for (;;) {
        if (left < 2) {
            result = KQ_BSAC_ERR_INCOMPLETE;
            break;
        }
        const int32_t frame_bytes = (int32_t{p[0]} << 3) | (p[1] >> 5);
        if (frame_bytes > left) {
            result = KQ_BSAC_ERR_INCOMPLETE;
            break;
        }
        if (frame_bytes > kqbsac::kMaxFrameBytes) {
            result = KQ_BSAC_ERR_FRAME;
            break;
        }
        if (kqbsac::bit_reader_init(&d->frame_reader, p, static_cast<std::size_t>(frame_bytes)) !=
            0) {
            result = KQ_BSAC_ERR_INIT;  // frame_length 0
            break;
        }
        const int decoded = kqbsac::decode_frame(&s, d->frame_reader);
        p += frame_bytes;
        left -= frame_bytes;
        last = left == 0;
        if (decoded != 0) {
            // A failed frame yields no PCM; only a failure of the last one is reported.
            if (last) {
                result = KQ_BSAC_ERR_FRAME;
                break;
            }
            continue;
        }
        int32_t index = 0;
        const int32_t rc = deliver_pcm(&s, n, &index, d->channels, buffer + w, capacity - w, &w);
        if (rc == KQ_BSAC_MORE_OUTPUT) {
            d->pcm_pending = 1;
            d->pcm_resume = index;
            result = KQ_BSAC_MORE_OUTPUT;
            output_pending = true;
            break;
        }
        if (!last && w >= capacity) {
            result = KQ_BSAC_MORE_OUTPUT;
            output_pending = true;
            break;
        }
        if (rc == KQ_BSAC_ERR_OUTPUT_SPACE) {
            // Not one sample frame fits: the whole frame goes out next call.
            d->pcm_pending = 1;
            d->pcm_resume = 0;
            result = w > 0 ? KQ_BSAC_MORE_OUTPUT : KQ_BSAC_ERR_OUTPUT_SPACE;
            output_pending = true;
            break;
        }
        if (rc != KQ_BSAC_OK || last) {
            result = rc;
            break;
        }
    }

    output->written = w;
    if (output_pending && !last) {
        d->frames_pending = 1;
        d->pending_frame = p;
        d->pending_len = left;
    } else {
        // The last frame was reached, or the rest of the staged bytes is dropped.
        d->frames_pending = 0;
        d->pending_frame = nullptr;
        d->pending_len = 0;
    }
    return result;
}
