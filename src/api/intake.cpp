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
#include "api/status_codes.h"
#include "common/alloc.h"
#include "frame/decode_frame.h"
#include "kqbsac.h"

namespace kqbsac {

Status stage_input(KQ_BSAC_Decoder *d, KQ_BSAC_InputDescriptor *inputs) {
    bool fresh = false;
    for (int32_t i = 0; i < d->stream_count; ++i) {
        // A negative length is refused before anything is staged.
        if (inputs[i].length < 0) return Status::kBadArgument;
        if (inputs[i].length != 0 && inputs[i].length > inputs[i].consumed) fresh = true;
    }
    if (!fresh) return Status::kNoInput;

    BitWriter &w = d->staging;
    bit_writer_reset(&w, 0);
    for (int32_t i = 0; i < d->stream_count; ++i) {
        KQ_BSAC_InputDescriptor &in = inputs[i];
        const int64_t need = int64_t{w.pos} + in.length;
        if (need > w.capacity) {
            if (need > kStagingMaxBytes) return Status::kInputTooLarge;
            // Grow to exactly what this call needs; a failed growth keeps
            // the old buffer and what was staged in it.
            auto *grown = static_cast<uint8_t *>(mem_alloc(static_cast<std::size_t>(need)));
            if (!grown) return Status::kOutOfMemory;
            if (w.pos > 0) std::memcpy(grown, w.buf, static_cast<std::size_t>(w.pos));
            mem_free(w.buf);
            w.buf = grown;
            w.capacity = static_cast<int32_t>(need);
        }
        if (in.length > 0 && !in.data) return Status::kMissingData;
        bit_writer_append(&w, in.data, in.length);
        in.consumed = in.length;  // every chunk is taken whole
    }
    bit_writer_finish(&w, nullptr);
    return Status::kOk;
}

namespace {

// One call's output: the caller's buffer and the bytes written so far.
struct Output {
    uint8_t *buffer;
    int32_t capacity;
    int32_t written = 0;
};

// Staged bytes not decoded yet.
struct Frames {
    const uint8_t *p = nullptr;
    int32_t left = 0;
};

// Step 1: the rest of a frame that an earlier call delivered only in part.
// Returns true when the call ends here, with *end its status.
bool deliver_pending_pcm(KQ_BSAC_Decoder *d, Output *out, Status *end) {
    if (!d->pcm_pending) return false;
    DecoderState &s = d->state;
    int32_t index = d->pcm_resume;
    const Status st = deliver_pcm(&s, s.frame_len - index, &index, d->channels, out->buffer,
                                  out->capacity, &out->written);
    if (st == Status::kMoreOutput) {
        d->pcm_resume = index;
        *end = Status::kMoreOutput;
        return true;
    }
    if (st != Status::kOk) {
        *end = st;  // everything pending is kept
        return true;
    }
    d->pcm_pending = 0;
    d->pcm_resume = 0;
    if (out->written >= out->capacity) {
        *end = d->frames_pending ? Status::kMoreOutput : Status::kOk;
        return true;
    }
    return false;
}

// Step 2: the frames this call decodes, left from an earlier call or the
// chunks of this one.
Status next_frames(KQ_BSAC_Decoder *d, KQ_BSAC_InputDescriptor *inputs, Frames *f) {
    if (d->frames_pending) {
        f->p = d->pending_frame;
        f->left = d->pending_len;
        return Status::kOk;
    }
    const Status st = stage_input(d, inputs);
    if (st != Status::kOk) return st;
    f->p = d->staging.buf;
    f->left = d->staging.end;
    return Status::kOk;
}

// The next frame's length from its 11-bit frame_length, or a status when
// the staged bytes do not hold a frame that can be read.
Status frame_at(const Frames &f, int32_t *frame_bytes) {
    if (f.left < 2) return Status::kIncompleteFrame;
    *frame_bytes = (int32_t{f.p[0]} << 3) | (f.p[1] >> 5);
    if (*frame_bytes > f.left) return Status::kIncompleteFrame;
    if (*frame_bytes > kMaxFrameBytes) return Status::kBadFrame;
    if (*frame_bytes == 0) return Status::kEmptyFrame;
    return Status::kOk;
}

// Step 3: decodes the frames one after another and appends their PCM.
// *keep is set when output waits and frames remain for the next call.
Status decode_frames(KQ_BSAC_Decoder *d, Frames *f, Output *out, bool *keep) {
    DecoderState &s = d->state;
    for (;;) {
        int32_t frame_bytes = 0;
        const Status framed = frame_at(*f, &frame_bytes);
        if (framed != Status::kOk) return framed;
        bit_reader_init(&d->frame_reader, f->p, static_cast<std::size_t>(frame_bytes));
        const Status decoded = decode_frame(&s, d->frame_reader);
        f->p += frame_bytes;
        f->left -= frame_bytes;
        const bool last = f->left == 0;
        if (decoded != Status::kOk) {
            // A failed frame yields no PCM; only a failure of the last one is reported.
            if (last) return Status::kBadFrame;
            continue;
        }
        int32_t index = 0;
        const Status st =
            deliver_pcm(&s, s.frame_len, &index, d->channels, out->buffer + out->written,
                        out->capacity - out->written, &out->written);
        if (st == Status::kMoreOutput) {
            d->pcm_pending = 1;
            d->pcm_resume = index;
            *keep = !last;
            return Status::kMoreOutput;
        }
        if (!last && out->written >= out->capacity) {
            *keep = true;
            return Status::kMoreOutput;
        }
        if (st == Status::kNoOutputSpace) {
            // Not one sample frame fits: the whole frame goes out next call.
            d->pcm_pending = 1;
            d->pcm_resume = 0;
            *keep = !last;
            return out->written > 0 ? Status::kMoreOutput : Status::kNoOutputSpace;
        }
        if (st != Status::kOk || last) return st;
    }
}

// Step 4: keeps the undecoded frames for the next call, or drops them.
void keep_frames(KQ_BSAC_Decoder *d, const Frames &f, bool keep) {
    d->frames_pending = keep ? 1 : 0;
    d->pending_frame = keep ? f.p : nullptr;
    d->pending_len = keep ? f.left : 0;
}

}  // namespace

}  // namespace kqbsac

extern "C" KQ_BSAC_API int32_t KQ_BSAC_decoder_dec(KQ_BSAC_Handle handle,
                                                   KQ_BSAC_InputDescriptor *inputs,
                                                   KQ_BSAC_OutputDescriptor *output) {
    using kqbsac::Status;
    if (!handle || !inputs || !output) return KQ_BSAC_ERR_ARG;
    KQ_BSAC_Decoder *d = handle;
    // `written` is valid on every return from here on.
    output->written = 0;
    const Status setup = kqbsac::ensure_initialized(d);
    if (setup != Status::kOk) return kqbsac::public_code(setup);
    if (!output->buffer || output->capacity <= 0) return KQ_BSAC_ERR_ARG;

    kqbsac::Output out{output->buffer, output->capacity};
    Status end = Status::kOk;
    const bool ended = kqbsac::deliver_pending_pcm(d, &out, &end);
    output->written = out.written;
    if (ended) return kqbsac::public_code(end);

    kqbsac::Frames frames;
    const Status input = kqbsac::next_frames(d, inputs, &frames);
    if (input != Status::kOk) {
        // Having delivered the rest of a frame, the call has done its work
        // even when no new data came with it.
        const bool no_new_data = input == Status::kNoInput || input == Status::kBadArgument;
        return no_new_data && out.written > 0 ? KQ_BSAC_OK : kqbsac::public_code(input);
    }

    bool keep = false;
    const Status result = kqbsac::decode_frames(d, &frames, &out, &keep);
    output->written = out.written;
    kqbsac::keep_frames(d, frames, keep);
    return kqbsac::public_code(result);
}
