// SPDX-License-Identifier: BSD-2-Clause
/*
 * Access units in the player plugins and the tools: the object type an
 * AudioSpecificConfig names (to accept only ER BSAC), the frame_length at
 * the head of a frame, the frames a unit holds (for its duration), one unit
 * through the decoder into a host's buffer (the unit is offered once and
 * KQ_BSAC_decoder_dec is called again while it reports more output, until
 * the unit's PCM is all out or the buffer is full), and the concealment of
 * the unit's frames the decoder did not deliver.
 *
 * C99 and C++; header only, so that every host links the library through
 * its public header alone.
 */
#ifndef KQBSAC_TOOLS_DECODE_UNIT_H
#define KQBSAC_TOOLS_DECODE_UNIT_H

#include <stddef.h>
#include <stdint.h>

#include "common/conceal.h"
#include "kqbsac.h"

#define KQ_MAX_ACCESS_UNIT 8192 /* the library stages at most this much per call */
#define KQ_MAX_UNIT_FRAMES 16   /* a sane bound on the frames one unit announces */

/* The audio object type in the first bits of an AudioSpecificConfig, with
   the escape for types above 30; -1 when there are too few bytes. */
static inline int kq_asc_object_type(const uint8_t *asc, size_t size) {
    int type;
    if (size < 1) return -1;
    type = asc[0] >> 3;
    if (type != 31) return type;
    if (size < 2) return -1;
    return 32 + (((asc[0] & 7) << 3) | (asc[1] >> 5));
}

/* The 11-bit frame_length at the head of a frame (the frame's size in
   bytes, header included); needs two bytes. */
static inline uint32_t kq_frame_length(const uint8_t *p) {
    return ((uint32_t)p[0] << 3) | ((uint32_t)p[1] >> 5);
}

/* Frames in an access unit, from the frame_length that starts each frame;
   a unit always takes at least one frame of time. */
static inline int kq_unit_frames(const uint8_t *data, size_t size) {
    size_t off = 0;
    int n = 0;
    while (off + 2 <= size && n < KQ_MAX_UNIT_FRAMES) {
        const size_t len = kq_frame_length(data + off);
        if (len == 0) break;
        ++n;
        off += len;
    }
    return n > 0 ? n : 1;
}

/* Decodes the `size` bytes at `data` into `out` (room for `capacity`
   bytes) and returns the bytes written. *code is KQ_BSAC_OK, or the
   library's result when it refused the unit or one of its frames (a unit
   above KQ_MAX_ACCESS_UNIT bytes gives KQ_BSAC_ERR_MEMORY without a call). */
static inline size_t kq_decode_unit(KQ_BSAC_Handle handle, const uint8_t *data, size_t size,
                                    uint8_t *out, size_t capacity, int32_t *code) {
    KQ_BSAC_InputDescriptor in;
    size_t written = 0;
    int first_call = 1;

    *code = KQ_BSAC_OK;
    if (size > KQ_MAX_ACCESS_UNIT) {
        *code = KQ_BSAC_ERR_MEMORY;
        return 0;
    }
    in.reserved = 0;
    in.data = data;
    in.length = (int32_t)size;
    in.consumed = 0;
    while (written < capacity) {
        KQ_BSAC_OutputDescriptor o;
        int32_t rc;
        o.buffer = out + written;
        o.capacity = (int32_t)(capacity - written);
        o.written = 0;
        rc = KQ_BSAC_decoder_dec(handle, &in, &o);
        if (o.written > 0) written += (size_t)o.written;
        if (rc == KQ_BSAC_MORE_OUTPUT && o.written > 0) {
            first_call = 0;
            continue;
        }
        /* A call that only delivers the rest of the unit's output finds
           nothing new to stage: that is the end, not an error. */
        if (rc == KQ_BSAC_ERR_ARG && !first_call) break;
        if (rc != KQ_BSAC_OK && rc != KQ_BSAC_MORE_OUTPUT) *code = rc;
        break;
    }
    return written;
}

/* After kq_decode_unit wrote `produced` bytes of a unit of `frames` frames
   into `pcm` (room for all of them, KQ_CONCEAL_FRAME * channels samples
   each): every frame from the first one not decoded whole on becomes
   concealment made from the frame before it, the unit's first frame from
   `last` (the last frame output before the unit; null for none). Returns
   the frames that were decoded. */
static inline int kq_conceal_missing(int16_t *pcm, size_t produced, int frames, int channels,
                                     const int16_t *last) {
    const size_t frame = (size_t)KQ_CONCEAL_FRAME * (size_t)channels;
    const int decoded = (int)(produced / (frame * sizeof(int16_t)));
    int i;
    for (i = decoded; i < frames; ++i)
        kq_conceal_frame(pcm + (size_t)i * frame, i > 0 ? pcm + (size_t)(i - 1) * frame : last,
                         channels);
    return decoded;
}

#endif
