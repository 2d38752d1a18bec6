/* SPDX-License-Identifier: BSD-2-Clause */
/*
 * The kqtdmbdemux element's instance: the transport-stream reader, one
 * output per elementary stream it plays, the time base shared by them, and
 * in pull mode the read position, the file's size and duration.
 */
#ifndef GST_KQTDMBDEMUX_H
#define GST_KQTDMBDEMUX_H

#include <gst/base/gstflowcombiner.h>
#include <gst/gst.h>

#include "ts/kqts.h"

G_BEGIN_DECLS

#define GST_TYPE_KQTDMBDEMUX (gst_kqtdmbdemux_get_type())
G_DECLARE_FINAL_TYPE(GstKqTdmbDemux, gst_kqtdmbdemux, GST, KQTDMBDEMUX, GstElement)

typedef enum { KQ_TDMB_AUDIO, KQ_TDMB_VIDEO } KqTdmbKind;

/* An access unit on its way out, with its times in nanoseconds on the
   streams' clock (before the time base is taken off). */
typedef struct {
    GstBuffer *buffer;
    GstClockTime pts, dts;
} KqTdmbUnit;

/* One source pad and what its next buffer needs first. */
typedef struct {
    GstPad *pad;
    int stream; /* the reader's stream index */
    guint16 pid;
    KqTdmbKind kind;
    GstCaps *caps;      /* audio: known from the start; video: after the first unit */
    GBytes *codec_data; /* the DecoderSpecificInfo, or NULL */
    gboolean need_segment, discont;
    gboolean started; /* after a seek: a unit at or after the seek point was sent */
    /* Audio: the sampling rate, whether the units are ER BSAC (whose
       frames the units count by their headers), the time line, the unit
       read ahead of it (a unit is placed with the next one's time) and the
       unit placed last (sent once the next is placed). */
    gint rate;
    gboolean bsac;
    KqTsTimeline line;
    gboolean have_ahead;
    KqTdmbUnit ahead;
    gint64 ahead_time; /* samples, KQTS_NO_TIME */
    gint64 ahead_frames;
    gboolean ahead_new_line;
    gboolean have_placed;
    KqTdmbUnit placed;
} KqTdmbOutput;

struct _GstKqTdmbDemux {
    GstElement parent;

    GstPad *sinkpad;
    GstFlowCombiner *flows;
    KqTs *reader;
    gboolean following; /* the reader follows the outputs' streams */
    GArray *outputs;    /* KqTdmbOutput, once the streams are known */
    gboolean pads_done;
    guint group_id;

    /* Units placed before the time base is known: (output index, unit). */
    GQueue held;
    GstClockTime base; /* the stream time 0 on the streams' clock */
    gint64 shift;      /* ns taken off every time after the new time lines so far */
    gdouble max_gap;   /* the property: seconds */

    GstSegment segment;
    guint32 seek_seqnum;
    GstClockTime seek_target; /* units before it are skipped; NONE: no seek */

    gboolean pull;
    guint64 offset;                    /* next byte to read (pull mode) */
    guint64 size;                      /* the file's size, 0 unknown */
    guint64 packet_start, packet_size; /* the first packet's offset and the packets' size */
    GstClockTime duration;

    guint64 problems; /* the reader's damage count, as reported so far */
    guint warnings;
};

gboolean kq_tdmb_register(GstPlugin *plugin);

G_END_DECLS

#endif
