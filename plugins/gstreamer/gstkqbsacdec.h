/* SPDX-License-Identifier: BSD-2-Clause */
/*
 * The kqbsacdec element's instance: the library's decoder for the current
 * configuration in the host loop (common/host_loop.h, which keeps the last
 * frame output for concealment), a unit waiting for the next one's
 * timestamp, how far the output runs ahead of the input's time, and the
 * rate limit asked for and the one in force.
 */
#ifndef GST_KQBSACDEC_H
#define GST_KQBSACDEC_H

#include <gst/audio/gstaudiodecoder.h>
#include <gst/gst.h>

#include "common/host_loop.h"
#include "kqbsac.h"

G_BEGIN_DECLS

#define GST_TYPE_KQBSACDEC (gst_kqbsacdec_get_type())
G_DECLARE_FINAL_TYPE(GstKqBsacDec, gst_kqbsacdec, GST, KQBSACDEC, GstAudioDecoder)

struct _GstKqBsacDec {
    GstAudioDecoder parent;

    KQ_BSAC_Handle handle; /* NULL until set_format accepts a configuration */
    GBytes *asc;           /* the AudioSpecificConfig it was opened with */
    KQ_BSAC_StreamInfo info;
    kq_host host; /* the handle as the host loop drives it */
    /* A unit without a duration (Matroska), which lasts until the next
       unit's timestamp; NULL when none waits. */
    GstBuffer *held;
    /* Samples decoded beyond the units' durations since the last flush:
       the output runs this far ahead of the input's timestamps, and its
       segment ends that much later. */
    guint64 ahead;
    /* While a unit that had such samples is finished: how many, and the
       output segment's stop as moved for them (GST_CLOCK_TIME_NONE: not
       moved). */
    guint64 more;
    GstClockTime moved_stop;
    /* A segment came after the last buffer: a DISCONT now is a new
       position in the stream (a seek without a flush), not damage. */
    gboolean new_segment;

    guint target_rate;  /* the property; guarded by the object lock */
    guint applied_rate; /* the limit set in the library, 0 for none */
};

G_END_DECLS

#endif
