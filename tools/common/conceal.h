// SPDX-License-Identifier: BSD-2-Clause
/*
 * Concealment of a lost or refused access unit, shared by bsacdec and the
 * player plugins so that all of them fill the same gap the same way.
 *
 * A missing frame still occupies its 1024 samples per channel. The filler
 * is the last good frame played backwards (so that it joins the last good
 * sample without a step) under a linear fade that reaches silence after
 * KQ_CONCEAL_FADE samples; the rest of the frame is silent. No filler sample
 * is louder than a sample of the frame it came from, and a second missing
 * frame in a row, made from the first filler, is silent.
 *
 * C99 and C++; header only, so that every host links the library through
 * its public header alone.
 */
#ifndef KQBSAC_TOOLS_CONCEAL_H
#define KQBSAC_TOOLS_CONCEAL_H

#include <stdint.h>

#include "kqbsac.h"

#define KQ_CONCEAL_FADE 256 /* samples per channel until silence */

/* Writes one frame of filler for `channels` interleaved channels into
   `out` (KQ_BSAC_FRAME_SAMPLES * channels samples) from the last frame that was
   output, `last` (the same size), or silence when `last` is null. `out`
   and `last` may be the same buffer. */
static inline void kq_conceal_frame(int16_t *out, const int16_t *last, int channels) {
    const int n = KQ_BSAC_FRAME_SAMPLES;
    int16_t tail[KQ_CONCEAL_FADE * 2];
    int i, c;
    if (channels < 1) return;
    if (channels > 2) channels = 2;
    if (last != 0) {
        for (i = 0; i < KQ_CONCEAL_FADE; ++i)
            for (c = 0; c < channels; ++c) {
                const int32_t s = last[(n - 1 - i) * channels + c];
                tail[i * channels + c] = (int16_t)(s * (KQ_CONCEAL_FADE - i) / KQ_CONCEAL_FADE);
            }
    }
    for (i = 0; i < n; ++i)
        for (c = 0; c < channels; ++c)
            out[i * channels + c] =
                (last != 0 && i < KQ_CONCEAL_FADE) ? tail[i * channels + c] : (int16_t)0;
}

#endif
