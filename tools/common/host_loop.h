// SPDX-License-Identifier: BSD-2-Clause
/*
 * One access unit through the decoder, the same way in bsacdec and in the
 * player plugins, so that a damaged unit gives the same samples and costs
 * the same time in every host.
 *
 * A unit's time is what its container says, in whole frames of 1024
 * samples per channel: the host passes it (an MP4 sample's duration, the
 * time-stamp difference to the next block where the container gives no
 * durations, the transport stream's time line), or 0 where it knows none;
 * then the unit lasts the frames the library walks in it by frame_length
 * (kq_unit_walk). At least that many frames come out: the frames the
 * library decodes, in order, then concealment (common/conceal.h) for the
 * frames it refused and for time the unit's bytes do not fill. A unit that
 * decodes more frames than its container's time gives them all: decoded
 * audio is never thrown away, the unit lasts the frames it decoded and the
 * host's time line moves on by them. The library is always drained, so
 * that nothing of one unit comes out in the place of the next.
 *
 * The PCM goes to the host one frame at a time through a callback, or into
 * the host's buffer of the unit's frames. The library does not say which
 * frame of a unit failed: the decoded frames come first, the filler after
 * them.
 *
 * C99 and C++; header only, so that every host links the library through
 * its public header alone.
 */
#ifndef KQBSAC_TOOLS_HOST_LOOP_H
#define KQBSAC_TOOLS_HOST_LOOP_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "common/conceal.h"
#include "common/decode_unit.h"
#include "kqbsac.h"

/* A decoder as a host drives it. */
typedef struct kq_host {
    KQ_BSAC_Handle handle;
    int channels;  /* 1 or 2 */
    int conceal;   /* lost frames: 1, filler in their place; 0, left out */
    int have_last; /* `last` holds the last frame output */
    int16_t last[KQ_BSAC_FRAME_SAMPLES * 2];
    int16_t pcm[KQ_BSAC_FRAME_SAMPLES * 2]; /* the frame being delivered */
} kq_host;

/* What became of one unit's frames. */
typedef struct kq_unit_result {
    int frames;  /* frame slots the unit took: its time, surplus included */
    int decoded; /* slots filled with decoded PCM */
    int refused; /* slots of frames the unit holds that did not decode */
    int missing; /* slots of time the unit's frames do not fill */
    int surplus; /* frames decoded beyond the container's time, delivered */
    /* KQ_BSAC_OK, or the library's result for the frames that did not
       decode (KQ_BSAC_ERR_FRAME when it failed a frame without saying) */
    int32_t code;
    int write_failed; /* the callback refused a frame; the unit stopped there */
} kq_unit_result;

/* Receives one frame of KQ_BSAC_FRAME_SAMPLES * channels interleaved samples
   (valid during the call); returns 0 to stop. */
typedef int (*kq_frame_write)(void *context, const int16_t *frame);

/* `channels` is what KQ_BSAC_decoder_get_info said; concealment is on. */
static inline void kq_host_init(kq_host *h, KQ_BSAC_Handle handle, int channels) {
    memset(h, 0, sizeof *h);
    h->handle = handle;
    h->channels = channels == 1 ? 1 : 2;
    h->conceal = 1;
}

/* After a seek or a flush (with KQ_BSAC_decoder_reset): no frame before
   the next one to conceal from. */
static inline void kq_host_forget(kq_host *h) { h->have_last = 0; }

/* Bytes of one frame's PCM. */
static inline size_t kq_host_frame_bytes(const kq_host *h) {
    return (size_t)KQ_BSAC_FRAME_SAMPLES * (size_t)h->channels * sizeof(int16_t);
}

/* The frames the library walks in a unit by frame_length: each whole frame
   of 1 to KQ_BSAC_MAX_FRAME_BYTES bytes, and one more for what ends the walk
   (a frame_length of 0 or above the limit, a frame cut short, a lone
   byte), which the library refuses. An empty unit walks none. */
static inline int kq_unit_walk(const uint8_t *data, size_t size) {
    size_t off = 0;
    int n = 0;
    while (off < size) {
        const size_t len = size - off >= 2 ? kq_frame_length(data + off) : 0;
        ++n;
        if (len == 0 || len > KQ_BSAC_MAX_FRAME_BYTES || len > size - off) break;
        off += len;
    }
    return n;
}

/* A container's duration longer than this is not believed: the unit then
   lasts the frames it holds (a time stamp that jumps starts a new time
   line; it does not call for minutes of filler). */
#define KQ_MAX_UNIT_SECONDS 30

/* A container's duration of `samples` per channel at `rate` in whole
   frames, to the nearest (a short last frame of a track still takes its
   frame); 0 for none, or one above KQ_MAX_UNIT_SECONDS. */
static inline int kq_frames_of_samples(int64_t samples, int rate) {
    if (samples <= 0 || rate <= 0 || samples > (int64_t)KQ_MAX_UNIT_SECONDS * rate) return 0;
    {
        const int64_t frames = (samples + KQ_BSAC_FRAME_SAMPLES / 2) / KQ_BSAC_FRAME_SAMPLES;
        return frames > 0 ? (int)frames : 1;
    }
}

/* The unit's time: `frames` when the host knows it, else the walk (at
   least one frame: an empty unit still takes its place); kq_unit_time_of
   takes a walk already made, kq_unit_time walks only when it must. */
static inline int kq_unit_time_of(int walked, int frames) {
    if (frames > 0) return frames;
    return walked > 0 ? walked : 1;
}

static inline int kq_unit_time(const uint8_t *data, size_t size, int frames) {
    return frames > 0 ? frames : kq_unit_time_of(kq_unit_walk(data, size), frames);
}

/* The frames a unit may give: its time, or more where it decodes more
   (no more than the library walks in it): the room a host's buffer needs. */
static inline int kq_unit_room(const uint8_t *data, size_t size, int frames) {
    const int walked = kq_unit_walk(data, size);
    const int time = kq_unit_time_of(walked, frames);
    return walked > time ? walked : time;
}

/* Passes a frame on and keeps it for concealment. */
static inline int kq_host_put(kq_host *h, const int16_t *frame, kq_frame_write write,
                              void *context) {
    memcpy(h->last, frame, kq_host_frame_bytes(h));
    h->have_last = 1;
    return write(context, frame);
}

/* Fills `count` frame slots with concealment (or, with h->conceal 0,
   nothing); returns 0 when the callback stopped. For time a container
   skips between units as well as for a unit's lost frames. */
static inline int kq_host_conceal(kq_host *h, int count, kq_frame_write write, void *context) {
    int i;
    if (!h->conceal) return 1;
    for (i = 0; i < count; ++i) {
        kq_conceal_frame(h->pcm, h->have_last ? h->last : 0, h->channels);
        if (!kq_host_put(h, h->pcm, write, context)) return 0;
    }
    return 1;
}

/* Decodes the `size` bytes at `data`, one unit of `frames` frames of time
   (0: unknown, see kq_unit_time), and passes its frames to `write`. */
static inline void kq_host_unit(kq_host *h, const uint8_t *data, size_t size, int frames,
                                kq_frame_write write, void *context, kq_unit_result *r) {
    const int walked = kq_unit_walk(data, size);
    memset(r, 0, sizeof *r);
    r->frames = kq_unit_time_of(walked, frames);
    r->code = KQ_BSAC_OK;
    if (size > KQ_BSAC_MAX_CALL_BYTES) {
        r->code = KQ_BSAC_ERR_MEMORY; /* the library would refuse to stage it */
    } else if (size > 0) {
        KQ_BSAC_InputDescriptor in;
        int first_call = 1;
        in.reserved = 0;
        in.data = data;
        in.length = (int32_t)size;
        in.consumed = 0;
        for (;;) {
            KQ_BSAC_OutputDescriptor o;
            int32_t rc;
            o.buffer = (uint8_t *)h->pcm;
            o.capacity = (int32_t)kq_host_frame_bytes(h);
            o.written = 0;
            rc = KQ_BSAC_decoder_dec(h->handle, &in, &o);
            /* A buffer of one frame takes whole frames only. */
            if (o.written == o.capacity && !r->write_failed) {
                if (kq_host_put(h, h->pcm, write, context))
                    ++r->decoded;
                else
                    r->write_failed = 1;
            }
            if (rc == KQ_BSAC_MORE_OUTPUT && o.written > 0) {
                first_call = 0;
                continue;
            }
            /* A call that only delivers the rest of the unit's output finds
               nothing new to stage: that is the end, not an error. */
            if (rc == KQ_BSAC_ERR_ARG && !first_call) break;
            if (rc != KQ_BSAC_OK)
                r->code = rc == KQ_BSAC_MORE_OUTPUT ? KQ_BSAC_ERR_OUTPUT_SPACE : rc;
            break;
        }
    }
    if (r->decoded >= r->frames) {
        r->surplus = r->decoded - r->frames;
        r->frames = r->decoded;
        r->code = KQ_BSAC_OK; /* what failed lay beyond the container's time */
    } else {
        const int held = walked < r->frames ? walked : r->frames;
        r->refused = held > r->decoded ? held - r->decoded : 0;
        r->missing = r->frames - r->decoded - r->refused;
        if (r->refused > 0 && r->code == KQ_BSAC_OK) r->code = KQ_BSAC_ERR_FRAME;
        if (!r->write_failed && !kq_host_conceal(h, r->frames - r->decoded, write, context))
            r->write_failed = 1;
    }
}

/* The buffer form: `out` has room for kq_unit_room(data, size, frames)
   frames (kq_host_frame_bytes each), of which r->frames are written (with
   h->conceal 0, only the decoded ones: r->decoded of them). */
typedef struct kq_frame_buffer {
    uint8_t *at;
    size_t room; /* bytes left */
    size_t frame_bytes;
} kq_frame_buffer;

static inline int kq_frame_buffer_write(void *context, const int16_t *frame) {
    kq_frame_buffer *b = (kq_frame_buffer *)context;
    if (b->room < b->frame_bytes) return 0;
    memcpy(b->at, frame, b->frame_bytes);
    b->at += b->frame_bytes;
    b->room -= b->frame_bytes;
    return 1;
}

static inline void kq_host_unit_into(kq_host *h, const uint8_t *data, size_t size, int frames,
                                     uint8_t *out, size_t capacity, kq_unit_result *r) {
    kq_frame_buffer b;
    b.at = out;
    b.room = capacity;
    b.frame_bytes = kq_host_frame_bytes(h);
    kq_host_unit(h, data, size, frames, kq_frame_buffer_write, &b, r);
}

#endif
