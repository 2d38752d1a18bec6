/* SPDX-License-Identifier: BSD-2-Clause */
/*
 * kqtdmbdemux: a demuxer for T-DMB transport streams (MPEG-4 systems in
 * MPEG-TS: an IOD_descriptor in the PMT, object descriptors in sections,
 * SL packets in PES), which tsdemux does not read.
 *
 * The project's transport-stream reader does all the parsing; this element
 * feeds it the bytes (pulled from a file, or pushed from a pipe), makes a
 * source pad for each elementary stream it can play once the object
 * descriptors name them, and pushes each access unit as one buffer:
 *   MPEG-4 audio (objectTypeIndication 0x40) as audio/mpeg, mpegversion 4,
 *     stream-format raw, codec_data the AudioSpecificConfig (ER BSAC goes
 *     to kqbsacdec, AAC to the AAC decoders);
 *   H.264 (0x21, visual) as video/x-h264, alignment au, with the
 *     stream-format the access units hold: start codes (byte-stream) or
 *     length-prefixed NAL units (avc, codec_data the DecoderSpecificInfo).
 * Every other stream is ignored, with a debug line.
 *
 * Time: buffers carry the reader's time stamps (90 kHz) less a time base,
 * the earliest first time stamp of the streams played, under a TIME
 * segment; the audio's go through the reader's damage-proof time line
 * (see place_ahead). Before that base is known (each stream's first unit,
 * or a second of input) the units are held back. The video starts at its
 * first IDR picture (GAP events before it). In pull mode the duration
 * comes from the last time stamps near the end of the file, and time seeks
 * bisect the file on the time stamps of the first audio stream (else the
 * first stream), restart the reader there and skip every unit before the
 * seek point; from a pipe the stream plays from its start.
 *
 * Damage (the reader's, and time stamps off the audio's line) is posted as
 * a warning; buffers after lost units are marked DISCONT, while the audio's
 * time stays continuous. An error only when no stream can be played.
 */
#include "gstkqtdmbdemux.h"

#include <string.h>

#include "common/host_loop.h"
#include "gsttdmbtypefind.h"
#include "kqbsac.h"

GST_DEBUG_CATEGORY_STATIC(kqtdmbdemux_debug);
#define GST_CAT_DEFAULT kqtdmbdemux_debug

#define CHUNK (188 * 128)                 /* bytes per pull */
#define TAIL_BYTES (512 * 1024)           /* read for the last time stamps */
#define SEEK_WINDOW (64 * 1024)           /* bytes looked at per bisection step */
#define HOLD_NS GST_SECOND                /* at most this much held before the base */
#define WRAP (G_GINT64_CONSTANT(1) << 33) /* the 90 kHz clock's period */
#define MAX_WARNINGS 32                   /* damage warnings posted, then quiet */
#define DEFAULT_MAX_GAP 30.0              /* seconds */
#define FRAME 1024                        /* samples per audio frame */

enum { PROP_0, PROP_MAX_GAP };

static GstStaticPadTemplate sink_template =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS(KQ_TDMB_TS_CAPS));

static GstStaticPadTemplate audio_template =
    GST_STATIC_PAD_TEMPLATE("audio_%04x", GST_PAD_SRC, GST_PAD_SOMETIMES,
                            GST_STATIC_CAPS("audio/mpeg, mpegversion = (int) 4, "
                                            "stream-format = (string) raw"));

static GstStaticPadTemplate video_template =
    GST_STATIC_PAD_TEMPLATE("video_%04x", GST_PAD_SRC, GST_PAD_SOMETIMES,
                            GST_STATIC_CAPS("video/x-h264, alignment = (string) au, "
                                            "stream-format = (string) { byte-stream, avc }"));

G_DEFINE_TYPE(GstKqTdmbDemux, gst_kqtdmbdemux, GST_TYPE_ELEMENT)

static gboolean src_event(GstPad *pad, GstObject *parent, GstEvent *event);
static gboolean src_query(GstPad *pad, GstObject *parent, GstQuery *query);

typedef struct {
    guint output;
    KqTdmbUnit unit;
} HeldUnit;

static GstClockTime ticks_to_ns(gint64 ticks) {
    return ticks >= 0 ? gst_util_uint64_scale((guint64)ticks, GST_SECOND, 90000)
                      : GST_CLOCK_TIME_NONE;
}

static gint64 ns_to_ticks(GstClockTime ns) {
    return (gint64)gst_util_uint64_scale(ns, 90000, GST_SECOND);
}

static GstClockTime samples_to_ns(gint64 samples, gint rate) {
    return samples >= 0 && rate > 0
               ? gst_util_uint64_scale((guint64)samples, GST_SECOND, (guint64)rate)
               : GST_CLOCK_TIME_NONE;
}

/* A time stamp of a reader that started elsewhere in the file, put on the
   line of `near` (both 90 kHz): the nearest of its 33-bit wraps. */
static gint64 unwrap(gint64 near, gint64 pts) {
    gint64 d;
    if (pts < 0 || near < 0) return pts;
    d = (pts - near % WRAP) % WRAP;
    if (d < -WRAP / 2) d += WRAP;
    if (d > WRAP / 2) d -= WRAP;
    return near + d;
}

static void free_held(GstKqTdmbDemux *self) {
    HeldUnit *h;
    guint i;
    while ((h = g_queue_pop_head(&self->held)) != NULL) {
        gst_buffer_unref(h->unit.buffer);
        g_free(h);
    }
    for (i = 0; i < self->outputs->len; ++i) {
        KqTdmbOutput *o = &g_array_index(self->outputs, KqTdmbOutput, i);
        if (o->have_ahead) gst_buffer_unref(o->ahead.buffer);
        if (o->have_placed) gst_buffer_unref(o->placed.buffer);
        o->have_ahead = o->have_placed = FALSE;
    }
}

static void remove_outputs(GstKqTdmbDemux *self) {
    guint i;
    free_held(self);
    for (i = 0; i < self->outputs->len; ++i) {
        KqTdmbOutput *o = &g_array_index(self->outputs, KqTdmbOutput, i);
        if (o->caps != NULL) gst_caps_unref(o->caps);
        if (o->codec_data != NULL) g_bytes_unref(o->codec_data);
        gst_flow_combiner_remove_pad(self->flows, o->pad);
        gst_element_remove_pad(GST_ELEMENT(self), o->pad);
    }
    g_array_set_size(self->outputs, 0);
}

/* A new reader, for the start or for a new read position: it finds the
   tables again (keeping what comes before them) and follows the same
   streams once it knows them. */
static void init_lines(GstKqTdmbDemux *self) {
    gdouble max_gap;
    guint i;
    GST_OBJECT_LOCK(self);
    max_gap = self->max_gap;
    GST_OBJECT_UNLOCK(self);
    for (i = 0; i < self->outputs->len; ++i) {
        KqTdmbOutput *o = &g_array_index(self->outputs, KqTdmbOutput, i);
        if (o->kind == KQ_TDMB_AUDIO)
            kqts_timeline_init(&o->line, FRAME, (gint64)(max_gap * o->rate));
        o->discont = TRUE;
    }
}

static void restart_reader(GstKqTdmbDemux *self) {
    if (self->reader != NULL) kqts_free(self->reader);
    self->reader = kqts_new();
    self->following = FALSE;
    self->problems = 0;
    free_held(self);
    init_lines(self);
}

static void reset(GstKqTdmbDemux *self) {
    remove_outputs(self);
    self->pads_done = FALSE;
    restart_reader(self);
    self->base = GST_CLOCK_TIME_NONE;
    self->shift = 0;
    gst_segment_init(&self->segment, GST_FORMAT_TIME);
    self->seek_seqnum = GST_SEQNUM_INVALID;
    self->seek_target = GST_CLOCK_TIME_NONE;
    self->offset = 0;
    self->size = 0;
    self->packet_start = 0;
    self->packet_size = 188;
    self->duration = GST_CLOCK_TIME_NONE;
    self->warnings = 0;
    gst_flow_combiner_reset(self->flows);
}

static void push_all(GstKqTdmbDemux *self, GstEvent *event) {
    guint i;
    for (i = 0; i < self->outputs->len; ++i)
        gst_pad_push_event(g_array_index(self->outputs, KqTdmbOutput, i).pad, gst_event_ref(event));
    gst_event_unref(event);
}

/* Damage as a warning on the bus (the first MAX_WARNINGS of them). */
static void post_warning(GstKqTdmbDemux *self, const gchar *what) {
    if (self->warnings >= MAX_WARNINGS) return;
    ++self->warnings;
    GST_ELEMENT_WARNING(
        self, STREAM, DEMUX, ("The transport stream is damaged."),
        ("%s%s", what, self->warnings == MAX_WARNINGS ? " (no further warnings)" : ""));
}

/* New damage found by the reader. (Which unit it cost comes with the
   units.) */
static void report_damage(GstKqTdmbDemux *self) {
    KqTsDamage damage;
    gchar *what;
    kqts_damage(self->reader, &damage);
    if (damage.problems <= self->problems) return;
    what = g_strdup_printf("%" G_GUINT64_FORMAT " problem(s) so far, the first: %s",
                           damage.problems, damage.first_problem);
    post_warning(self, what);
    g_free(what);
    self->problems = damage.problems;
}

/* n bits from bit `at` of the bytes (zeros past their end). */
static guint32 get_bits(const guint8 *p, gsize size, gsize at, guint n) {
    guint32 v = 0;
    guint i;
    for (i = 0; i < n; ++i, ++at)
        v = v << 1 | ((at >> 3) < size ? (p[at >> 3] >> (7 - (at & 7))) & 1u : 0u);
    return v;
}

/* The sampling rate of an AudioSpecificConfig (after its object type and
   the type's escape); 0 when it names none. */
static gint asc_rate(const guint8 *asc, gsize size) {
    static const gint rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                 22050, 16000, 12000, 11025, 8000,  7350};
    const gsize at = get_bits(asc, size, 0, 5) == 31 ? 11 : 5;
    const guint32 index = get_bits(asc, size, at, 4);
    if (index < G_N_ELEMENTS(rates)) return rates[index];
    return index == 15 ? (gint)get_bits(asc, size, at + 4, 24) : 0;
}

/* Audio caps: the AudioSpecificConfig as codec_data, and the rate and
   channels where the library reads them (ER BSAC). */
static GstCaps *audio_caps(KqTdmbOutput *o, const KqTsStreamInfo *info) {
    GstBuffer *codec_data = gst_buffer_new_allocate(NULL, info->config_size, NULL);
    KQ_BSAC_ConfigDescriptor config;
    KQ_BSAC_Handle handle = NULL;
    KQ_BSAC_StreamInfo stream;
    GstCaps *caps;
    gst_buffer_fill(codec_data, 0, info->config, info->config_size);
    caps =
        gst_caps_new_simple("audio/mpeg", "mpegversion", G_TYPE_INT, 4, "stream-format",
                            G_TYPE_STRING, "raw", "codec_data", GST_TYPE_BUFFER, codec_data, NULL);
    gst_buffer_unref(codec_data);
    config.data = info->config;
    config.length = (int32_t)info->config_size;
    config.reserved = 0;
    o->rate = 0;
    if (KQ_BSAC_decoder_open(&handle, &config, 1) == KQ_BSAC_OK &&
        KQ_BSAC_decoder_get_info(handle, &stream, KQ_BSAC_INFO_STREAM) == KQ_BSAC_OK &&
        stream.sampling_rate > 0) {
        gst_caps_set_simple(caps, "rate", G_TYPE_INT, (gint)stream.sampling_rate, "channels",
                            G_TYPE_INT, (gint)stream.channels, NULL);
        o->rate = (gint)stream.sampling_rate;
        o->bsac = TRUE;
    }
    if (handle != NULL) KQ_BSAC_decoder_close(handle);
    if (o->rate == 0) o->rate = asc_rate(info->config, info->config_size);
    return caps;
}

/* Video caps, once the first access unit shows how its NAL units are
   delimited. */
static GstCaps *video_caps(const KqTdmbOutput *o, const guint8 *data, gsize size) {
    const gboolean start_code =
        (size >= 3 && data[0] == 0 && data[1] == 0 && data[2] == 1) ||
        (size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1);
    GstBuffer *codec_data;
    GstCaps *caps;
    if (start_code || o->codec_data == NULL)
        return gst_caps_new_simple("video/x-h264", "stream-format", G_TYPE_STRING, "byte-stream",
                                   "alignment", G_TYPE_STRING, "au", NULL);
    codec_data = gst_buffer_new_wrapped_bytes(o->codec_data);
    caps =
        gst_caps_new_simple("video/x-h264", "stream-format", G_TYPE_STRING, "avc", "alignment",
                            G_TYPE_STRING, "au", "codec_data", GST_TYPE_BUFFER, codec_data, NULL);
    gst_buffer_unref(codec_data);
    return caps;
}

/* Whether an H.264 access unit holds an IDR picture (NAL unit type 5),
   its NAL units delimited by start codes or, in the avc form, by lengths of
   the codec_data's size: 1 yes, 0 no, -1 when it cannot be told. */
static int h264_idr(const KqTdmbOutput *o, const guint8 *d, gsize n) {
    gsize i;
    if (n >= 4 && d[0] == 0 && d[1] == 0 && (d[2] == 1 || (d[2] == 0 && d[3] == 1))) {
        for (i = 0; i + 3 < n; ++i)
            if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && (d[i + 3] & 0x1F) == 5) return 1;
        return 0;
    }
    if (o->codec_data != NULL && g_bytes_get_size(o->codec_data) >= 5) {
        const guint length = (((const guint8 *)g_bytes_get_data(o->codec_data, NULL))[4] & 3) + 1;
        for (i = 0; i + length < n;) {
            gsize size = 0;
            guint k;
            for (k = 0; k < length; ++k) size = size << 8 | d[i + k];
            if ((d[i + length] & 0x1F) == 5) return 1;
            if (size > n - i - length) return -1;
            i += length + size;
        }
        return 0;
    }
    return -1;
}

/* The video's caps, from its first unit (or none: the end came first). */
static void push_video_caps(KqTdmbOutput *o, const guint8 *data, gsize size) {
    o->caps = video_caps(o, data, size);
    GST_INFO_OBJECT(o->pad, "caps %" GST_PTR_FORMAT, o->caps);
    gst_pad_push_event(o->pad, gst_event_new_caps(o->caps));
}

/* decodebin drops the error messages of an element it is still bringing
   to PAUSED (it tries elements that way and discards the ones that fail),
   and this element's task can read a small file's tables before decodebin
   is done with it: the application would then wait for ever. An error at
   the tables waits until the element is in PAUSED, and a little longer for
   decodebin to finish plugging it (bounded; nothing waits when the element
   is being shut down). */
static void wait_until_plugged(GstKqTdmbDemux *self) {
    int i;
    for (i = 0; i < 200; ++i) {
        GstState state, target;
        GST_OBJECT_LOCK(self);
        state = GST_STATE(self);
        target = GST_STATE_TARGET(self);
        GST_OBJECT_UNLOCK(self);
        if (target < GST_STATE_PAUSED) return;
        if (state >= GST_STATE_PAUSED) break;
        g_usleep(10 * 1000);
    }
    g_usleep(100 * 1000);
}

/* The outputs of the streams that can be played, once the reader knows
   the streams: none of them is an error. */
static GstFlowReturn make_outputs(GstKqTdmbDemux *self) {
    const int count = kqts_stream_count(self->reader);
    int i;
    guint k;
    for (i = 0; i < count; ++i) {
        KqTsStreamInfo info;
        KqTdmbOutput o;
        GstPadTemplate *templ;
        gchar *name;
        if (kqts_stream_info(self->reader, i, &info) != 0) continue;
        if (info.pmt_stream_type != 0x12) {
            GST_DEBUG_OBJECT(self, "PID 0x%04x: stream_type 0x%02x, not SL packets in PES: ignored",
                             info.pid, info.pmt_stream_type);
            continue;
        }
        if (!info.described) {
            GST_DEBUG_OBJECT(self, "PID 0x%04x: no ES_Descriptor names it: ignored", info.pid);
            continue;
        }
        memset(&o, 0, sizeof o);
        o.stream = i;
        o.pid = info.pid;
        if (info.object_type == 0x40 && info.stream_type == 0x05 && info.config_size > 0) {
            o.kind = KQ_TDMB_AUDIO;
            templ = gst_static_pad_template_get(&audio_template);
            name = g_strdup_printf("audio_%04x", info.pid);
        } else if (info.object_type == 0x21 && info.stream_type == 0x04) {
            o.kind = KQ_TDMB_VIDEO;
            templ = gst_static_pad_template_get(&video_template);
            name = g_strdup_printf("video_%04x", info.pid);
        } else {
            GST_DEBUG_OBJECT(self,
                             "PID 0x%04x: objectTypeIndication 0x%02x, streamType 0x%02x: "
                             "not a stream this element plays, ignored",
                             info.pid, info.object_type, info.stream_type);
            continue;
        }
        if (info.config_size > 0) o.codec_data = g_bytes_new(info.config, info.config_size);
        if (o.kind == KQ_TDMB_AUDIO) o.caps = audio_caps(&o, &info);
        if (o.kind == KQ_TDMB_AUDIO && o.rate <= 0) {
            GST_DEBUG_OBJECT(self, "PID 0x%04x: no sampling rate in its configuration: ignored",
                             info.pid);
            gst_caps_unref(o.caps);
            g_bytes_unref(o.codec_data);
            gst_object_unref(templ);
            g_free(name);
            continue;
        }
        o.pad = gst_pad_new_from_template(templ, name);
        gst_object_unref(templ);
        g_free(name);
        o.need_segment = TRUE;
        gst_pad_use_fixed_caps(o.pad);
        gst_pad_set_event_function(o.pad, GST_DEBUG_FUNCPTR(src_event));
        gst_pad_set_query_function(o.pad, GST_DEBUG_FUNCPTR(src_query));
        g_array_append_val(self->outputs, o);
        GST_INFO_OBJECT(self, "PID 0x%04x: %s", info.pid,
                        o.kind == KQ_TDMB_AUDIO ? "MPEG-4 audio" : "H.264 video");
    }
    self->pads_done = TRUE;
    if (self->outputs->len == 0) {
        /* STREAM DEMUX, as tsdemux says it: uridecodebin holds back
           CODEC_NOT_FOUND until pads that never come are done. */
        wait_until_plugged(self);
        GST_ELEMENT_ERROR(
            self, STREAM, DEMUX, ("No stream in this file can be played."),
            ("%d stream(s), none MPEG-4 audio or H.264 video with its descriptors", count));
        return GST_FLOW_ERROR;
    }
    init_lines(self);
    self->group_id = gst_util_group_id_next();
    for (k = 0; k < self->outputs->len; ++k) {
        KqTdmbOutput *o = &g_array_index(self->outputs, KqTdmbOutput, k);
        gchar *stream_id;
        GstEvent *start;
        gst_pad_set_active(o->pad, TRUE);
        stream_id = gst_pad_create_stream_id_printf(o->pad, GST_ELEMENT(self), "%04x", o->pid);
        start = gst_event_new_stream_start(stream_id);
        g_free(stream_id);
        gst_event_set_group_id(start, self->group_id);
        gst_pad_push_event(o->pad, start);
        if (o->caps != NULL) gst_pad_push_event(o->pad, gst_event_new_caps(o->caps));
        gst_flow_combiner_add_pad(self->flows, o->pad);
        gst_element_add_pad(GST_ELEMENT(self), o->pad);
    }
    gst_element_no_more_pads(GST_ELEMENT(self));
    return GST_FLOW_OK;
}

/* The reader follows the outputs' streams (again, after a restart). */
static void follow(GstKqTdmbDemux *self) {
    guint i;
    for (i = 0; i < self->outputs->len; ++i) {
        const KqTdmbOutput *o = &g_array_index(self->outputs, KqTdmbOutput, i);
        KqTsStreamInfo info;
        if (kqts_stream_info(self->reader, o->stream, &info) != 0 || info.pid != o->pid)
            GST_WARNING_OBJECT(self, "stream %d is no longer on PID 0x%04x", o->stream, o->pid);
        kqts_follow(self->reader, o->stream);
    }
    self->following = TRUE;
}

static GstFlowReturn send(GstKqTdmbDemux *self, KqTdmbOutput *o, KqTdmbUnit *u) {
    GstBuffer *buffer = u->buffer;
    GstClockTime pts = GST_CLOCK_TIME_NONE, dts = GST_CLOCK_TIME_NONE;
    GstFlowReturn ret;
    if (GST_CLOCK_TIME_IS_VALID(u->pts)) pts = u->pts > self->base ? u->pts - self->base : 0;
    if (GST_CLOCK_TIME_IS_VALID(u->dts)) dts = u->dts > self->base ? u->dts - self->base : 0;
    if (o->need_segment) {
        GstEvent *segment = gst_event_new_segment(&self->segment);
        if (self->seek_seqnum != GST_SEQNUM_INVALID)
            gst_event_set_seqnum(segment, self->seek_seqnum);
        gst_pad_push_event(o->pad, segment);
        o->need_segment = FALSE;
    }
    if (!o->started) {
        /* The first unit sent (at the start, after a seek): audio at the
           seek point or within half a sample before it, video from the
           first picture a decoder can start at. The video before it is a
           GAP, so that its sink can preroll while the audio plays. */
        const GstClockTime slack = o->kind == KQ_TDMB_AUDIO ? GST_SECOND / (2 * (guint)o->rate) : 0;
        const gboolean early = GST_CLOCK_TIME_IS_VALID(self->seek_target) &&
                               (!GST_CLOCK_TIME_IS_VALID(pts) || pts + slack < self->seek_target);
        if (early || GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT)) {
            if (!early && GST_CLOCK_TIME_IS_VALID(pts))
                gst_pad_push_event(o->pad, gst_event_new_gap(pts, GST_CLOCK_TIME_NONE));
            gst_buffer_unref(buffer);
            return GST_FLOW_OK;
        }
        o->started = TRUE;
    }
    GST_BUFFER_PTS(buffer) = pts;
    GST_BUFFER_DTS(buffer) = dts;
    if (o->discont) {
        GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
        o->discont = FALSE;
    }
    ret = gst_pad_push(o->pad, buffer);
    return gst_flow_combiner_update_pad_flow(self->flows, o->pad, ret);
}

static void find_duration(GstKqTdmbDemux *self);

/* The time base from the held units: once every output has one, or a
   second of them is held, or the input ended; the earliest first time. */
static gboolean settle_base(GstKqTdmbDemux *self, gboolean at_end) {
    GstClockTime lo = GST_CLOCK_TIME_NONE, hi = GST_CLOCK_TIME_NONE;
    guint have = 0, i;
    GList *l;
    for (i = 0; i < self->outputs->len; ++i) {
        for (l = self->held.head; l != NULL; l = l->next) {
            const HeldUnit *h = l->data;
            if (h->output != i || !GST_CLOCK_TIME_IS_VALID(h->unit.pts)) continue;
            ++have;
            if (!GST_CLOCK_TIME_IS_VALID(lo) || h->unit.pts < lo) lo = h->unit.pts;
            break;
        }
    }
    for (l = self->held.head; l != NULL; l = l->next) {
        const HeldUnit *h = l->data;
        if (GST_CLOCK_TIME_IS_VALID(h->unit.pts) &&
            (!GST_CLOCK_TIME_IS_VALID(hi) || h->unit.pts > hi))
            hi = h->unit.pts;
    }
    if (!at_end && have < self->outputs->len && (!GST_CLOCK_TIME_IS_VALID(lo) || hi - lo < HOLD_NS))
        return FALSE;
    self->base = GST_CLOCK_TIME_IS_VALID(lo) ? lo : 0;
    GST_DEBUG_OBJECT(self, "time base %" GST_TIME_FORMAT, GST_TIME_ARGS(self->base));
    if (self->pull) find_duration(self);
    return TRUE;
}

/* A unit placed: sent, or held until the time base is known. */
static GstFlowReturn emit(GstKqTdmbDemux *self, guint index, KqTdmbUnit *u) {
    HeldUnit *h;
    if (GST_CLOCK_TIME_IS_VALID(self->base))
        return send(self, &g_array_index(self->outputs, KqTdmbOutput, index), u);
    h = g_new(HeldUnit, 1);
    h->output = index;
    h->unit = *u;
    g_queue_push_tail(&self->held, h);
    return GST_FLOW_OK;
}

/* A time on the streams' clock, less the shift of the new time lines. */
static GstClockTime shifted(const GstKqTdmbDemux *self, GstClockTime t) {
    gint64 v;
    if (!GST_CLOCK_TIME_IS_VALID(t)) return t;
    v = (gint64)t - self->shift;
    return v > 0 ? (GstClockTime)v : 0;
}

/* Shifts the output's time by `samples` from here on, for every stream, so
   that a new time line in the recording goes on where the last one ended. */
static void shift_time(GstKqTdmbDemux *self, const KqTdmbOutput *o, gint64 samples) {
    const GstClockTime ns =
        gst_util_uint64_scale((guint64)ABS(samples), GST_SECOND, (guint64)o->rate);
    self->shift += samples >= 0 ? (gint64)ns : -(gint64)ns;
}

/* The audio unit read ahead, placed on its time line with the time of the
   unit after it (KQTS_NO_TIME at the end). It is kept until the next one is
   placed: a gap found before that one is time the kept unit lasts longer,
   which a decoder that conceals (kqbsacdec) fills after the unit's frames,
   where bsacdec puts its filler, and the time stamps stay continuous. A new
   time line (a jump, a step back, a discontinuity_indicator) goes on where
   the last one ended. The unit after lost ones carries DISCONT in its
   buffer (a decoder's base class drains there; kqbsacdec keeps its state,
   as bsacdec does); the time stays continuous. */
static GstFlowReturn place_ahead(GstKqTdmbDemux *self, guint index, gint64 next_time) {
    KqTdmbOutput *o = &g_array_index(self->outputs, KqTdmbOutput, index);
    GstFlowReturn ret = GST_FLOW_OK;
    KqTsPlace place;
    KqTdmbUnit u = o->ahead;
    GstClockTime gap = 0;
    gchar *what = NULL;
    gint64 at;
    o->have_ahead = FALSE;
    kqts_timeline_place(&o->line, o->ahead_time, next_time, o->ahead_frames, o->ahead_new_line,
                        &place);
    switch (place.event) {
        case KQTS_PLACE_OUTLIER:
            what = g_strdup_printf(
                "a time stamp of PID 0x%04x %.3f s off the audio's time line: "
                "ignored",
                o->pid, (double)place.offset / o->rate);
            break;
        case KQTS_PLACE_GAP:
            what = g_strdup_printf("%" G_GINT64_FORMAT
                                   " frame(s) of PID 0x%04x missing from the "
                                   "time stamps: filled",
                                   place.gap_frames, o->pid);
            gap = samples_to_ns(place.gap_frames * FRAME, o->rate);
            break;
        case KQTS_PLACE_JUMP_FORWARD:
        case KQTS_PLACE_JUMP_BACK:
            what = g_strdup_printf("the time stamps of PID 0x%04x jump by %.3f s: a new time line",
                                   o->pid, (double)place.offset / o->rate);
            shift_time(self, o, place.offset);
            break;
        case KQTS_PLACE_NEW_LINE: /* a discontinuity_indicator: no damage */
            GST_DEBUG_OBJECT(o->pad, "a new time line, %" G_GINT64_FORMAT " samples from the last",
                             place.offset);
            shift_time(self, o, place.offset);
            break;
        default:
            break;
    }
    if (what != NULL) {
        post_warning(self, what);
        g_free(what);
    }
    at = o->line.expected >= 0 ? o->line.expected - place.frames * FRAME : -1;
    u.pts = shifted(self, samples_to_ns(at, o->rate));
    GST_BUFFER_DURATION(u.buffer) = samples_to_ns(place.frames * FRAME, o->rate);
    if (o->have_placed) {
        if (gap > 0) GST_BUFFER_DURATION(o->placed.buffer) += gap;
        ret = emit(self, index, &o->placed);
    }
    o->placed = u;
    o->have_placed = TRUE;
    return ret;
}

/* One unit from the reader. */
static GstFlowReturn take_unit(GstKqTdmbDemux *self, const KqTsUnit *unit) {
    guint index;
    KqTdmbOutput *o = NULL;
    KqTdmbUnit u;
    GstFlowReturn ret = GST_FLOW_OK;
    gint64 time;
    for (index = 0; index < self->outputs->len; ++index) {
        o = &g_array_index(self->outputs, KqTdmbOutput, index);
        if (o->stream == unit->stream) break;
    }
    if (index == self->outputs->len) return GST_FLOW_OK;
    memset(&u, 0, sizeof u);
    u.buffer = gst_buffer_new_allocate(NULL, unit->size, NULL);
    gst_buffer_fill(u.buffer, 0, unit->data, unit->size);
    if (o->kind == KQ_TDMB_VIDEO) {
        const int idr = h264_idr(o, unit->data, unit->size);
        if (o->caps == NULL) push_video_caps(o, unit->data, unit->size);
        if ((unit->flags & (KQTS_UNIT_AFTER_LOSS | KQTS_UNIT_DISCONTINUITY)) != 0 ||
            unit->lost_before > 0)
            o->discont = TRUE;
        if (idr == 0 || (idr < 0 && (unit->flags & KQTS_UNIT_RANDOM_ACCESS) == 0))
            GST_BUFFER_FLAG_SET(u.buffer, GST_BUFFER_FLAG_DELTA_UNIT);
        u.pts = shifted(self, ticks_to_ns(unit->pts));
        u.dts = shifted(self, ticks_to_ns(unit->dts));
        return emit(self, index, &u);
    }
    if ((unit->flags & KQTS_UNIT_AFTER_LOSS) != 0 || unit->lost_before > 0)
        GST_BUFFER_FLAG_SET(u.buffer, GST_BUFFER_FLAG_DISCONT);
    time = kqts_90k_to_samples(unit->pts, o->rate);
    if (o->have_ahead) ret = place_ahead(self, index, time);
    o->ahead = u;
    o->ahead.dts = GST_CLOCK_TIME_NONE;
    o->ahead_time = time;
    o->ahead_frames = o->bsac ? kq_unit_time(unit->data, unit->size, 0) : 1;
    o->ahead_new_line = (unit->flags & KQTS_UNIT_DISCONTINUITY) != 0;
    o->have_ahead = TRUE;
    return ret;
}

/* Hands on what the reader has ready; at the end also the units read
   ahead and those held for the time base. */
static GstFlowReturn drain(GstKqTdmbDemux *self, gboolean at_end) {
    GstFlowReturn ret = GST_FLOW_OK;
    KqTsUnit unit;
    guint i;
    report_damage(self);
    if (!self->following) {
        if (!kqts_streams_known(self->reader)) return GST_FLOW_OK;
        if (!self->pads_done) {
            ret = make_outputs(self);
            if (ret != GST_FLOW_OK) return ret;
        }
        follow(self);
    }
    while (ret == GST_FLOW_OK && kqts_next_unit(self->reader, &unit)) ret = take_unit(self, &unit);
    for (i = 0; at_end && i < self->outputs->len && ret == GST_FLOW_OK; ++i) {
        KqTdmbOutput *o = &g_array_index(self->outputs, KqTdmbOutput, i);
        if (o->have_ahead) ret = place_ahead(self, i, KQTS_NO_TIME);
        if (o->have_placed && ret == GST_FLOW_OK) {
            o->have_placed = FALSE;
            ret = emit(self, i, &o->placed);
        }
    }
    if (!GST_CLOCK_TIME_IS_VALID(self->base) && self->outputs->len > 0 &&
        settle_base(self, at_end)) {
        HeldUnit *h;
        while ((h = g_queue_pop_head(&self->held)) != NULL) {
            if (ret == GST_FLOW_OK)
                ret = send(self, &g_array_index(self->outputs, KqTdmbOutput, h->output), &h->unit);
            else
                gst_buffer_unref(h->unit.buffer);
            g_free(h);
        }
    }
    return ret;
}

static GstFlowReturn feed(GstKqTdmbDemux *self, GstBuffer *buffer) {
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return GST_FLOW_ERROR;
    kqts_push(self->reader, map.data, map.size);
    gst_buffer_unmap(buffer, &map);
    return drain(self, FALSE);
}

/* The end of the input: what the reader still holds, then EOS. */
static GstFlowReturn finish(GstKqTdmbDemux *self) {
    GstFlowReturn ret;
    GstEvent *eos;
    guint i;
    kqts_finish(self->reader);
    ret = drain(self, TRUE);
    if (!self->pads_done) {
        GST_ELEMENT_ERROR(self, STREAM, DEMUX, ("No stream in this file can be played."),
                          ("the stream ended before its object descriptors named its streams"));
        return GST_FLOW_ERROR;
    }
    /* A video stream without any unit still gets caps, so that the
       elements after it can finish. */
    for (i = 0; i < self->outputs->len; ++i) {
        KqTdmbOutput *o = &g_array_index(self->outputs, KqTdmbOutput, i);
        if (o->caps == NULL) push_video_caps(o, NULL, 0);
    }
    eos = gst_event_new_eos();
    if (self->seek_seqnum != GST_SEQNUM_INVALID) gst_event_set_seqnum(eos, self->seek_seqnum);
    push_all(self, eos);
    return ret == GST_FLOW_ERROR ? ret : GST_FLOW_EOS;
}

/* Pull mode ---------------------------------------------------------------- */

/* The last time stamp (90 kHz, on the line of the time base) of a stream
   in `length` bytes from `offset`, read by a reader of its own; -1 none. */
static gint64 last_time_in(GstKqTdmbDemux *self, guint64 offset, guint64 length, int stream) {
    GstBuffer *buffer = NULL;
    GstMapInfo map;
    KqTs *reader;
    KqTsUnit unit;
    gint64 last = -1;
    if (gst_pad_pull_range(self->sinkpad, offset, (guint)length, &buffer) != GST_FLOW_OK) return -1;
    reader = kqts_new();
    if (reader != NULL && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        kqts_push(reader, map.data, map.size);
        gst_buffer_unmap(buffer, &map);
        if (kqts_streams_known(reader) && kqts_follow(reader, stream) == 0) {
            kqts_finish(reader);
            while (kqts_next_unit(reader, &unit))
                if (unit.pts >= 0) last = unit.pts;
        }
    }
    if (reader != NULL) kqts_free(reader);
    gst_buffer_unref(buffer);
    return unwrap(ns_to_ticks(self->base), last);
}

static void find_duration(GstKqTdmbDemux *self) {
    const gint64 base = ns_to_ticks(self->base);
    GstClockTime end = GST_CLOCK_TIME_NONE;
    gint64 bytes = 0;
    guint64 tail;
    guint i;
    if (!gst_pad_peer_query_duration(self->sinkpad, GST_FORMAT_BYTES, &bytes) || bytes <= 0) return;
    self->size = (guint64)bytes;
    tail = MIN(self->size, TAIL_BYTES);
    for (i = 0; i < self->outputs->len; ++i) {
        const KqTdmbOutput *o = &g_array_index(self->outputs, KqTdmbOutput, i);
        const gint64 t = last_time_in(self, self->size - tail, tail, o->stream);
        GstClockTime at;
        if (t < base) continue;
        /* An audio stream ends a frame after its last unit starts. */
        at = ticks_to_ns(t - base) + (o->kind == KQ_TDMB_AUDIO ? samples_to_ns(FRAME, o->rate) : 0);
        if (!GST_CLOCK_TIME_IS_VALID(end) || at > end) end = at;
    }
    if (!GST_CLOCK_TIME_IS_VALID(end)) return;
    self->duration = end;
    GST_INFO_OBJECT(self, "duration %" GST_TIME_FORMAT, GST_TIME_ARGS(self->duration));
    gst_element_post_message(GST_ELEMENT(self), gst_message_new_duration_changed(GST_OBJECT(self)));
}

/* The byte to read from for a seek to `target` (90 kHz): bisection on the
   time stamps of the first audio stream (else the first stream) down to a
   step whose bytes end before the target. */
static guint64 seek_offset(GstKqTdmbDemux *self, gint64 target) {
    const KqTdmbOutput *ref = NULL;
    guint64 lo = 0, hi = self->size;
    guint i;
    for (i = 0; i < self->outputs->len && ref == NULL; ++i)
        if (g_array_index(self->outputs, KqTdmbOutput, i).kind == KQ_TDMB_AUDIO)
            ref = &g_array_index(self->outputs, KqTdmbOutput, i);
    if (ref == NULL) ref = &g_array_index(self->outputs, KqTdmbOutput, 0);
    while (hi - lo > 2 * SEEK_WINDOW) {
        guint64 mid = lo + (hi - lo) / 2;
        gint64 t;
        mid -= (mid - self->packet_start) % self->packet_size;
        t = last_time_in(self, mid, MIN(SEEK_WINDOW, self->size - mid), ref->stream);
        if (t >= 0 && t < target)
            lo = mid;
        else
            hi = mid;
    }
    GST_DEBUG_OBJECT(self,
                     "seek to %" G_GINT64_FORMAT " (90 kHz): reading from byte %" G_GUINT64_FORMAT,
                     target, lo);
    return lo;
}

static void loop(GstPad *pad) {
    GstKqTdmbDemux *self = GST_KQTDMBDEMUX(GST_PAD_PARENT(pad));
    GstBuffer *buffer = NULL;
    GstFlowReturn ret = gst_pad_pull_range(pad, self->offset, CHUNK, &buffer);
    if (ret == GST_FLOW_OK) {
        if (self->offset == 0) {
            /* Where the packets are, for the bisection of seeks. */
            GstMapInfo map;
            size_t start = 0, size = 188;
            if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                if (kqts_probe(map.data, map.size, &start, &size)) {
                    self->packet_start = start;
                    self->packet_size = size;
                }
                gst_buffer_unmap(buffer, &map);
            }
        }
        self->offset += gst_buffer_get_size(buffer);
        ret = feed(self, buffer);
        gst_buffer_unref(buffer);
        if (ret == GST_FLOW_OK) return;
    } else if (ret == GST_FLOW_EOS) {
        ret = finish(self);
    }
    GST_DEBUG_OBJECT(self, "pausing: %s", gst_flow_get_name(ret));
    gst_pad_pause_task(pad);
    if (ret == GST_FLOW_EOS || ret == GST_FLOW_FLUSHING) return;
    if (ret == GST_FLOW_NOT_LINKED || ret < GST_FLOW_EOS) {
        if (ret != GST_FLOW_ERROR) GST_ELEMENT_FLOW_ERROR(self, ret);
        push_all(self, gst_event_new_eos());
    }
}

static gboolean handle_seek(GstKqTdmbDemux *self, GstEvent *event) {
    gdouble rate;
    GstFormat format;
    GstSeekFlags flags;
    GstSeekType start_type, stop_type;
    gint64 start, stop;
    gboolean flush;
    GstSegment segment;
    const guint32 seqnum = gst_event_get_seqnum(event);
    guint i;

    gst_event_parse_seek(event, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
    if (!self->pull || format != GST_FORMAT_TIME || rate <= 0 ||
        !GST_CLOCK_TIME_IS_VALID(self->base) || self->size == 0) {
        GST_DEBUG_OBJECT(self, "seek refused: only forward time seeks in a file");
        return FALSE;
    }
    flush = (flags & GST_SEEK_FLAG_FLUSH) != 0;
    if (flush) {
        GstEvent *e = gst_event_new_flush_start();
        gst_event_set_seqnum(e, seqnum);
        gst_pad_push_event(self->sinkpad, gst_event_ref(e));
        push_all(self, e);
    } else {
        gst_pad_pause_task(self->sinkpad);
    }
    GST_PAD_STREAM_LOCK(self->sinkpad);
    segment = self->segment;
    gst_segment_do_seek(&segment, rate, format, flags, start_type, (guint64)start, stop_type,
                        (guint64)stop, NULL);
    if (flush) {
        GstEvent *e = gst_event_new_flush_stop(TRUE);
        gst_event_set_seqnum(e, seqnum);
        gst_pad_push_event(self->sinkpad, gst_event_ref(e));
        push_all(self, e);
    }
    self->segment = segment;
    self->seek_seqnum = seqnum;
    self->seek_target = segment.start;
    self->offset = seek_offset(self, ns_to_ticks(self->base + self->shift + segment.start));
    restart_reader(self);
    for (i = 0; i < self->outputs->len; ++i) {
        KqTdmbOutput *o = &g_array_index(self->outputs, KqTdmbOutput, i);
        o->need_segment = TRUE;
        o->started = FALSE;
    }
    gst_flow_combiner_reset(self->flows);
    gst_pad_start_task(self->sinkpad, (GstTaskFunction)loop, self->sinkpad, NULL);
    GST_PAD_STREAM_UNLOCK(self->sinkpad);
    return TRUE;
}

/* Pads --------------------------------------------------------------------- */

static gboolean src_event(GstPad *pad, GstObject *parent, GstEvent *event) {
    GstKqTdmbDemux *self = GST_KQTDMBDEMUX(parent);
    if (GST_EVENT_TYPE(event) == GST_EVENT_SEEK) {
        const gboolean ok = handle_seek(self, event);
        gst_event_unref(event);
        return ok;
    }
    return gst_pad_event_default(pad, parent, event);
}

static gboolean src_query(GstPad *pad, GstObject *parent, GstQuery *query) {
    GstKqTdmbDemux *self = GST_KQTDMBDEMUX(parent);
    GstFormat format;
    switch (GST_QUERY_TYPE(query)) {
        case GST_QUERY_DURATION:
            gst_query_parse_duration(query, &format, NULL);
            if (format != GST_FORMAT_TIME || !GST_CLOCK_TIME_IS_VALID(self->duration)) break;
            gst_query_set_duration(query, GST_FORMAT_TIME, (gint64)self->duration);
            return TRUE;
        case GST_QUERY_SEEKING:
            gst_query_parse_seeking(query, &format, NULL, NULL, NULL);
            if (format != GST_FORMAT_TIME) break;
            gst_query_set_seeking(
                query, GST_FORMAT_TIME, self->pull && GST_CLOCK_TIME_IS_VALID(self->duration), 0,
                GST_CLOCK_TIME_IS_VALID(self->duration) ? (gint64)self->duration : -1);
            return TRUE;
        default:
            break;
    }
    return gst_pad_query_default(pad, parent, query);
}

static GstFlowReturn sink_chain(GstPad *pad, GstObject *parent, GstBuffer *buffer) {
    GstKqTdmbDemux *self = GST_KQTDMBDEMUX(parent);
    GstFlowReturn ret = feed(self, buffer);
    (void)pad;
    gst_buffer_unref(buffer);
    return ret;
}

static gboolean sink_event(GstPad *pad, GstObject *parent, GstEvent *event) {
    GstKqTdmbDemux *self = GST_KQTDMBDEMUX(parent);
    switch (GST_EVENT_TYPE(event)) {
        case GST_EVENT_EOS:
            gst_event_unref(event);
            finish(self);
            return TRUE;
        case GST_EVENT_SEGMENT: /* bytes: the element sends its own */
        case GST_EVENT_CAPS:
            gst_event_unref(event);
            return TRUE;
        case GST_EVENT_FLUSH_STOP:
            restart_reader(self);
            gst_flow_combiner_reset(self->flows);
            push_all(self, event);
            return TRUE;
        case GST_EVENT_FLUSH_START:
            push_all(self, event);
            return TRUE;
        default:
            return gst_pad_event_default(pad, parent, event);
    }
}

static gboolean sink_activate(GstPad *pad, GstObject *parent) {
    GstQuery *query = gst_query_new_scheduling();
    gboolean pull = FALSE;
    (void)parent;
    if (gst_pad_peer_query(pad, query))
        pull = gst_query_has_scheduling_mode_with_flags(query, GST_PAD_MODE_PULL,
                                                        GST_SCHEDULING_FLAG_SEEKABLE);
    gst_query_unref(query);
    return gst_pad_activate_mode(pad, pull ? GST_PAD_MODE_PULL : GST_PAD_MODE_PUSH, TRUE);
}

static gboolean sink_activate_mode(GstPad *pad, GstObject *parent, GstPadMode mode,
                                   gboolean active) {
    GstKqTdmbDemux *self = GST_KQTDMBDEMUX(parent);
    if (mode == GST_PAD_MODE_PUSH) {
        self->pull = FALSE;
        return TRUE;
    }
    if (mode != GST_PAD_MODE_PULL) return FALSE;
    if (!active) return gst_pad_stop_task(pad);
    self->pull = TRUE;
    return gst_pad_start_task(pad, (GstTaskFunction)loop, pad, NULL);
}

/* The element ------------------------------------------------------------- */

static GstStateChangeReturn change_state(GstElement *element, GstStateChange transition) {
    GstKqTdmbDemux *self = GST_KQTDMBDEMUX(element);
    GstStateChangeReturn ret;
    if (transition == GST_STATE_CHANGE_READY_TO_PAUSED) reset(self);
    ret = GST_ELEMENT_CLASS(gst_kqtdmbdemux_parent_class)->change_state(element, transition);
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) reset(self);
    return ret;
}

static void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) {
    GstKqTdmbDemux *self = GST_KQTDMBDEMUX(object);
    if (prop_id != PROP_MAX_GAP) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
        return;
    }
    GST_OBJECT_LOCK(self);
    self->max_gap = g_value_get_double(value);
    GST_OBJECT_UNLOCK(self);
}

static void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) {
    GstKqTdmbDemux *self = GST_KQTDMBDEMUX(object);
    if (prop_id != PROP_MAX_GAP) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
        return;
    }
    GST_OBJECT_LOCK(self);
    g_value_set_double(value, self->max_gap);
    GST_OBJECT_UNLOCK(self);
}

static void gst_kqtdmbdemux_finalize(GObject *object) {
    GstKqTdmbDemux *self = GST_KQTDMBDEMUX(object);
    free_held(self);
    if (self->reader != NULL) kqts_free(self->reader);
    g_array_free(self->outputs, TRUE);
    gst_flow_combiner_free(self->flows);
    G_OBJECT_CLASS(gst_kqtdmbdemux_parent_class)->finalize(object);
}

static void gst_kqtdmbdemux_class_init(GstKqTdmbDemuxClass *klass) {
    GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
    GstElementClass *element_class = GST_ELEMENT_CLASS(klass);
    gobject_class->finalize = gst_kqtdmbdemux_finalize;
    gobject_class->set_property = set_property;
    gobject_class->get_property = get_property;
    g_object_class_install_property(
        gobject_class, PROP_MAX_GAP,
        g_param_spec_double("max-gap", "Longest gap",
                            "Seconds: a gap in the audio's time stamps up to this long (once the "
                            "next time stamp confirms it) is a gap to fill, a longer one a new "
                            "time line that goes on without one; read when playing starts",
                            0, 3600, DEFAULT_MAX_GAP, G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));
    element_class->change_state = GST_DEBUG_FUNCPTR(change_state);
    gst_element_class_add_static_pad_template(element_class, &sink_template);
    gst_element_class_add_static_pad_template(element_class, &audio_template);
    gst_element_class_add_static_pad_template(element_class, &video_template);
    gst_element_class_set_static_metadata(
        element_class, "kqbsac T-DMB transport stream demuxer", "Codec/Demuxer",
        "Demuxes the MPEG-4 audio and H.264 video of T-DMB transport streams (SL packets "
        "with object descriptors in MPEG-TS)",
        "kqbsac developers");
}

static void gst_kqtdmbdemux_init(GstKqTdmbDemux *self) {
    self->sinkpad = gst_pad_new_from_static_template(&sink_template, "sink");
    gst_pad_set_activate_function(self->sinkpad, GST_DEBUG_FUNCPTR(sink_activate));
    gst_pad_set_activatemode_function(self->sinkpad, GST_DEBUG_FUNCPTR(sink_activate_mode));
    gst_pad_set_chain_function(self->sinkpad, GST_DEBUG_FUNCPTR(sink_chain));
    gst_pad_set_event_function(self->sinkpad, GST_DEBUG_FUNCPTR(sink_event));
    gst_element_add_pad(GST_ELEMENT(self), self->sinkpad);
    self->outputs = g_array_new(FALSE, TRUE, sizeof(KqTdmbOutput));
    self->flows = gst_flow_combiner_new();
    g_queue_init(&self->held);
    self->reader = NULL;
    self->max_gap = DEFAULT_MAX_GAP;
    reset(self);
}

gboolean kq_tdmb_register(GstPlugin *plugin) {
    GST_DEBUG_CATEGORY_INIT(kqtdmbdemux_debug, "kqtdmbdemux", 0,
                            "kqbsac T-DMB transport stream demuxer");
    /* PRIMARY: the only demuxer of its media type. */
    return kq_tdmb_typefind_register(plugin) &&
           gst_element_register(plugin, "kqtdmbdemux", GST_RANK_PRIMARY, GST_TYPE_KQTDMBDEMUX);
}
