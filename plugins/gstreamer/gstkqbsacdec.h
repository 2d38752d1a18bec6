/* SPDX-License-Identifier: BSD-2-Clause */
/*
 * The kqbsacdec element's instance: the library's decoder for the current
 * configuration, the rate limit asked for and the one in force, and the
 * last frame output, from which a refused frame is concealed.
 */
#ifndef GST_KQBSACDEC_H
#define GST_KQBSACDEC_H

#include <gst/audio/gstaudiodecoder.h>
#include <gst/gst.h>

#include "kqbsac.h"

G_BEGIN_DECLS

#define GST_TYPE_KQBSACDEC (gst_kqbsacdec_get_type())
G_DECLARE_FINAL_TYPE(GstKqBsacDec, gst_kqbsacdec, GST, KQBSACDEC, GstAudioDecoder)

struct _GstKqBsacDec {
    GstAudioDecoder parent;

    KQ_BSAC_Handle handle; /* NULL until set_format accepts a configuration */
    GBytes *asc;           /* the AudioSpecificConfig it was opened with */
    KQ_BSAC_StreamInfo info;
    gsize frame_bytes; /* one frame of output: 1024 samples per channel */

    guint target_rate;  /* the property; guarded by the object lock */
    guint applied_rate; /* the limit set in the library, 0 for none */

    gboolean have_last;
    int16_t last[1024 * 2]; /* the last frame output */
};

G_END_DECLS

#endif
