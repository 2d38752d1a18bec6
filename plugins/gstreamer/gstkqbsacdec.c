/* SPDX-License-Identifier: BSD-2-Clause */
/*
 * kqbsacdec: a GstAudioDecoder for ER BSAC (audio object type 22), built on
 * the shared decoder library's public interface.
 *
 * It takes the caps the MP4 and Matroska demuxers give any MPEG-4 audio
 * track (audio/mpeg, mpegversion 4, raw access units with codec_data) and
 * accepts them in set_format only when codec_data announces object type 22,
 * so that decodebin, trying the AAC decoders first, falls through to it for
 * BSAC and AAC keeps its usual decoders. Each input buffer is one access
 * unit, decoded through the host loop bsacdec uses (common/host_loop.h):
 * it lasts what its duration says, in frames of 1024 interleaved S16LE
 * samples per channel (qtdemux gives every buffer one); a buffer without a
 * duration (matroskademux for files without block durations) waits for the
 * next buffer, and lasts until its timestamp; one without either lasts the
 * frames it holds. A frame the library refuses, and time the unit's frames
 * do not fill, become the concealment filler the command-line decoder uses,
 * so the output keeps its length and the timestamps, which the base class
 * derives from the sample count, hold; they are counted with
 * GST_AUDIO_DECODER_ERROR, so max-errors applies. A unit that decodes more
 * frames than its duration gives them all: its buffer lasts them, the
 * buffers after it are stamped that much later and the segment's stop
 * moves with them. Seeks reset the library's decoder; a DISCONT without a
 * new segment before it (damage upstream) does not.
 *
 * The target-rate property limits decoding to the layers up to that many
 * kbit/s per channel. The library takes 16 to 64 and cannot be told "every
 * layer" again except by a reset, so a change to 0 takes effect at the next
 * seek or flush; other values take effect at the next buffer.
 */
#include "gstkqbsacdec.h"

#include <string.h>

#include "common/decode_unit.h"
#include "common/host_loop.h"
#include "gstkqtdmbdemux.h"
#include "kqbsac.h"

GST_DEBUG_CATEGORY_STATIC(kqbsacdec_debug);
#define GST_CAT_DEFAULT kqbsacdec_debug

enum { PROP_0, PROP_TARGET_RATE };

static GstStaticPadTemplate sink_template =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS,
                            GST_STATIC_CAPS("audio/mpeg, mpegversion = (int) 4, "
                                            "stream-format = (string) raw"));

static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/x-raw, format = (string) S16LE, layout = (string) interleaved, "
                    "rate = (int) { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, "
                    "48000 }, channels = (int) [ 1, 2 ]"));

G_DEFINE_TYPE(GstKqBsacDec, gst_kqbsacdec, GST_TYPE_AUDIO_DECODER)

static void drop_held(GstKqBsacDec *self) {
    if (self->held != NULL) gst_buffer_unref(self->held);
    self->held = NULL;
}

/* The output no longer runs ahead of the input's time. */
static void forget_ahead(GstKqBsacDec *self) {
    self->ahead = 0;
    self->more = 0;
}

static void close_decoder(GstKqBsacDec *self) {
    drop_held(self);
    if (self->handle != NULL) KQ_BSAC_decoder_close(self->handle);
    self->handle = NULL;
    self->applied_rate = 0;
    if (self->asc != NULL) g_bytes_unref(self->asc);
    self->asc = NULL;
}

/* Brings the library's rate limit in line with the property. Called from
   the streaming thread only. A limit of 0 cannot be set and waits for the
   reset of the next seek or flush. */
static void apply_target_rate(GstKqBsacDec *self) {
    guint rate;
    GST_OBJECT_LOCK(self);
    rate = self->target_rate;
    GST_OBJECT_UNLOCK(self);
    if (self->handle == NULL || rate == 0 || rate == self->applied_rate) return;
    {
        const KQ_BSAC_RateConfig config = {rate, rate};
        const int32_t rc = KQ_BSAC_decoder_set_config(self->handle, &config, KQ_BSAC_CONFIG_RATE);
        if (rc == KQ_BSAC_OK) {
            self->applied_rate = rate;
            GST_DEBUG_OBJECT(self, "decoding the layers up to %u kbit/s per channel", rate);
        } else {
            GST_WARNING_OBJECT(self, "the decoder refused target rate %u (result %d)", rate,
                               (int)rc);
        }
    }
}

static gboolean gst_kqbsacdec_start(GstAudioDecoder *dec) {
    GstKqBsacDec *self = GST_KQBSACDEC(dec);
    close_decoder(self);
    forget_ahead(self);
    self->new_segment = FALSE;
    return TRUE;
}

static gboolean gst_kqbsacdec_stop(GstAudioDecoder *dec) {
    close_decoder(GST_KQBSACDEC(dec));
    return TRUE;
}

static gboolean gst_kqbsacdec_set_format(GstAudioDecoder *dec, GstCaps *caps) {
    GstKqBsacDec *self = GST_KQBSACDEC(dec);
    const GstStructure *s = gst_caps_get_structure(caps, 0);
    const GValue *value = gst_structure_get_value(s, "codec_data");
    GstBuffer *codec_data;
    GstMapInfo map;
    KQ_BSAC_ConfigDescriptor config;
    KQ_BSAC_Handle handle = NULL;
    KQ_BSAC_StreamInfo info;
    GstAudioInfo out_info;
    GstAudioChannelPosition positions[2];
    int32_t rc;
    int type;

    if (value == NULL || !GST_VALUE_HOLDS_BUFFER(value)) {
        GST_DEBUG_OBJECT(self, "no codec_data: not a stream this element can tell is BSAC");
        return FALSE;
    }
    codec_data = gst_value_get_buffer(value);
    if (!gst_buffer_map(codec_data, &map, GST_MAP_READ)) return FALSE;
    type = kq_asc_object_type(map.data, map.size);
    if (type != 22) {
        GST_DEBUG_OBJECT(self, "codec_data announces audio object type %d, not 22 (ER BSAC)", type);
        gst_buffer_unmap(codec_data, &map);
        return FALSE;
    }
    if (self->handle != NULL && self->asc != NULL && g_bytes_get_size(self->asc) == map.size &&
        memcmp(g_bytes_get_data(self->asc, NULL), map.data, map.size) == 0) {
        gst_buffer_unmap(codec_data, &map);
        return TRUE; /* the same stream again, e.g. after a seek */
    }
    config.data = map.data;
    config.length = (int32_t)map.size;
    config.reserved = 0;
    rc = map.size <= G_MAXINT32 ? KQ_BSAC_decoder_open(&handle, &config, 1) : KQ_BSAC_ERR_CONFIG;
    if (rc == KQ_BSAC_OK) rc = KQ_BSAC_decoder_get_info(handle, &info, KQ_BSAC_INFO_STREAM);
    if (rc != KQ_BSAC_OK || info.channels < 1 || info.channels > 2) {
        GST_WARNING_OBJECT(self, "the decoder refused the AudioSpecificConfig (result %d)",
                           (int)rc);
        if (handle != NULL) KQ_BSAC_decoder_close(handle);
        gst_buffer_unmap(codec_data, &map);
        return FALSE;
    }
    close_decoder(self);
    self->asc = g_bytes_new(map.data, map.size);
    gst_buffer_unmap(codec_data, &map);
    self->handle = handle;
    self->info = info;
    kq_host_init(&self->host, handle, info.channels);

    if (info.channels == 1) {
        positions[0] = GST_AUDIO_CHANNEL_POSITION_MONO;
    } else {
        positions[0] = GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT;
        positions[1] = GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT;
    }
    gst_audio_info_init(&out_info);
    gst_audio_info_set_format(&out_info, GST_AUDIO_FORMAT_S16LE, info.sampling_rate, info.channels,
                              positions);
    GST_INFO_OBJECT(self, "ER BSAC, %d Hz, %d channel(s)", (int)info.sampling_rate,
                    (int)info.channels);
    apply_target_rate(self);
    return gst_audio_decoder_set_output_format(dec, &out_info);
}

/* A span of stream time in whole frames; 0 when it says nothing. */
static int frames_of_time(GstKqBsacDec *self, GstClockTime span) {
    if (!GST_CLOCK_TIME_IS_VALID(span)) return 0;
    return kq_frames_of_samples(
        (int64_t)gst_util_uint64_scale_round(span, (guint64)self->info.sampling_rate, GST_SECOND),
        self->info.sampling_rate);
}

/* `samples` per channel as stream time. */
static GstClockTime samples_time(const GstKqBsacDec *self, guint64 samples) {
    return gst_util_uint64_scale_round(samples, GST_SECOND, (guint64)self->info.sampling_rate);
}

/* Decodes one unit of `frames` frames of time (0: as many as it holds). */
static GstFlowReturn decode_unit(GstKqBsacDec *self, GstBuffer *buffer, int frames) {
    GstAudioDecoder *dec = GST_AUDIO_DECODER(self);
    GstFlowReturn ret = GST_FLOW_OK;
    GstMapInfo in_map, out_map;
    GstBuffer *outbuf;
    gsize capacity;
    kq_unit_result r;

    if (!gst_buffer_map(buffer, &in_map, GST_MAP_READ)) {
        GST_ELEMENT_ERROR(self, RESOURCE, READ, (NULL), ("cannot map the input buffer"));
        return GST_FLOW_ERROR;
    }
    capacity =
        (gsize)kq_unit_room(in_map.data, in_map.size, frames) * kq_host_frame_bytes(&self->host);
    outbuf = gst_audio_decoder_allocate_output_buffer(dec, capacity);
    if (outbuf == NULL || !gst_buffer_map(outbuf, &out_map, GST_MAP_WRITE)) {
        gst_buffer_unmap(buffer, &in_map);
        if (outbuf != NULL) gst_buffer_unref(outbuf);
        return GST_FLOW_ERROR;
    }
    kq_host_unit_into(&self->host, in_map.data, in_map.size, frames, out_map.data, capacity, &r);
    gst_buffer_unmap(buffer, &in_map);
    gst_buffer_unmap(outbuf, &out_map);
    /* The buffer's duration follows the frames delivered: the unit's time,
       or the frames it decoded beyond it. */
    gst_buffer_set_size(outbuf, (gsize)r.frames * kq_host_frame_bytes(&self->host));

    if (r.refused + r.missing > 0) {
        GST_AUDIO_DECODER_ERROR(self, r.refused + r.missing, STREAM, DECODE, (NULL),
                                ("%d of %d frame(s) refused by the decoder or missing from the "
                                 "unit (result %d), concealed",
                                 r.refused + r.missing, r.frames, (int)r.code),
                                ret);
    }
    if (ret != GST_FLOW_OK) {
        gst_buffer_unref(outbuf);
        return ret;
    }
    if (r.surplus > 0) {
        /* The base class clips the buffer by the input's time, in which its
           last frames lie beyond the unit's duration: the segment's stop
           moves for it while it is finished (pre_push takes it from
           there). */
        GstSegment *segment = &dec->output_segment;
        const GstClockTime stop = segment->stop;
        GST_INFO_OBJECT(self, "%d decoded frame(s) beyond the unit's duration of %d played",
                        r.surplus, r.frames - r.surplus);
        self->more = (guint64)r.surplus * KQ_BSAC_FRAME_SAMPLES;
        self->moved_stop = GST_CLOCK_TIME_NONE;
        if (segment->format == GST_FORMAT_TIME && GST_CLOCK_TIME_IS_VALID(stop)) {
            segment->stop = stop + samples_time(self, self->more);
            self->moved_stop = segment->stop;
        }
        ret = gst_audio_decoder_finish_frame(dec, outbuf, 1);
        /* (unless the base class took a new segment meanwhile) */
        if (GST_CLOCK_TIME_IS_VALID(self->moved_stop) && segment->stop == self->moved_stop)
            segment->stop = stop;
        self->ahead += self->more;
        self->more = 0;
        return ret;
    }
    return gst_audio_decoder_finish_frame(dec, outbuf, 1);
}

/* Just before a buffer goes downstream: stamped as far ahead of the
   input's time as the output runs; the buffer of a unit that decoded frames
   beyond its duration comes after a segment whose stop makes room for them
   and for all that ran ahead before. */
static GstFlowReturn gst_kqbsacdec_pre_push(GstAudioDecoder *dec, GstBuffer **buffer) {
    GstKqBsacDec *self = GST_KQBSACDEC(dec);
    const GstSegment *current = &dec->output_segment;
    if (self->more > 0 && current->format == GST_FORMAT_TIME && current->rate > 0 &&
        GST_CLOCK_TIME_IS_VALID(current->stop)) {
        GstSegment segment;
        const GstClockTime stop = current->stop == self->moved_stop
                                      ? current->stop - samples_time(self, self->more)
                                      : current->stop;
        gst_segment_copy_into(current, &segment);
        segment.stop = stop + samples_time(self, self->ahead + self->more);
        if (!gst_pad_push_event(GST_AUDIO_DECODER_SRC_PAD(dec), gst_event_new_segment(&segment)))
            GST_WARNING_OBJECT(self,
                               "the segment that makes room for the unit's frames was refused");
    }
    if (self->ahead > 0 && GST_BUFFER_PTS_IS_VALID(*buffer)) {
        *buffer = gst_buffer_make_writable(*buffer);
        GST_BUFFER_PTS(*buffer) += samples_time(self, self->ahead);
    }
    return GST_FLOW_OK;
}

/* The unit that waited for this buffer's timestamp (NULL: the end of the
   stream, or a drain): it lasts until then, or the frames it holds. */
static GstFlowReturn decode_held(GstKqBsacDec *self, GstBuffer *next) {
    GstBuffer *held = self->held;
    GstFlowReturn ret;
    int frames = 0;
    if (held == NULL) return GST_FLOW_OK;
    self->held = NULL;
    if (next != NULL && GST_BUFFER_PTS_IS_VALID(next) &&
        GST_BUFFER_PTS(next) > GST_BUFFER_PTS(held))
        frames = frames_of_time(self, GST_BUFFER_PTS(next) - GST_BUFFER_PTS(held));
    ret = decode_unit(self, held, frames);
    gst_buffer_unref(held);
    return ret;
}

static GstFlowReturn gst_kqbsacdec_handle_frame(GstAudioDecoder *dec, GstBuffer *buffer) {
    GstKqBsacDec *self = GST_KQBSACDEC(dec);
    GstFlowReturn ret;

    if (self->handle == NULL && buffer != NULL) {
        GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, (NULL), ("no configuration before data"));
        return GST_FLOW_NOT_NEGOTIATED;
    }
    ret = decode_held(self, buffer);
    if (buffer == NULL || ret != GST_FLOW_OK) return ret;
    self->new_segment = FALSE;
    apply_target_rate(self);
    if (!GST_BUFFER_DURATION_IS_VALID(buffer) && GST_BUFFER_PTS_IS_VALID(buffer)) {
        self->held = gst_buffer_ref(buffer);
        return GST_FLOW_OK;
    }
    return decode_unit(self, buffer, frames_of_time(self, GST_BUFFER_DURATION(buffer)));
}

/* A hard flush (a flushing seek, FLUSH_STOP) starts the stream anew: the
   library's decoder is reset and the concealment forgets its last frame.
   So does the soft flush the base class does for a DISCONT buffer after a
   new segment (a seek without a flush). Any other DISCONT (after lost
   units) keeps both, as bsacdec does at damage, and keeps the output's lead
   on the input's time, which the stream goes on with. (The base class
   drains before either, which decodes a unit still held.) */
static void gst_kqbsacdec_flush(GstAudioDecoder *dec, gboolean hard) {
    GstKqBsacDec *self = GST_KQBSACDEC(dec);
    if (self->handle == NULL) return;
    drop_held(self);
    if (!hard && !self->new_segment) return;
    KQ_BSAC_decoder_reset(self->handle); /* also lifts any rate limit */
    kq_host_forget(&self->host);
    forget_ahead(self);
    self->applied_rate = 0;
    apply_target_rate(self);
}

static gboolean gst_kqbsacdec_sink_event(GstAudioDecoder *dec, GstEvent *event) {
    if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) GST_KQBSACDEC(dec)->new_segment = TRUE;
    return GST_AUDIO_DECODER_CLASS(gst_kqbsacdec_parent_class)->sink_event(dec, event);
}

static void gst_kqbsacdec_set_property(GObject *object, guint prop_id, const GValue *value,
                                       GParamSpec *pspec) {
    GstKqBsacDec *self = GST_KQBSACDEC(object);
    switch (prop_id) {
        case PROP_TARGET_RATE: {
            const guint rate = g_value_get_uint(value);
            if (rate != 0 && (rate < 16 || rate > 64)) {
                g_warning("kqbsacdec: target-rate %u is neither 0 nor 16 to 64; ignored", rate);
                break;
            }
            GST_OBJECT_LOCK(self);
            self->target_rate = rate;
            GST_OBJECT_UNLOCK(self);
            break;
        }
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
            break;
    }
}

static void gst_kqbsacdec_get_property(GObject *object, guint prop_id, GValue *value,
                                       GParamSpec *pspec) {
    GstKqBsacDec *self = GST_KQBSACDEC(object);
    switch (prop_id) {
        case PROP_TARGET_RATE:
            GST_OBJECT_LOCK(self);
            g_value_set_uint(value, self->target_rate);
            GST_OBJECT_UNLOCK(self);
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
            break;
    }
}

static void gst_kqbsacdec_finalize(GObject *object) {
    close_decoder(GST_KQBSACDEC(object));
    G_OBJECT_CLASS(gst_kqbsacdec_parent_class)->finalize(object);
}

static void gst_kqbsacdec_class_init(GstKqBsacDecClass *klass) {
    GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
    GstElementClass *element_class = GST_ELEMENT_CLASS(klass);
    GstAudioDecoderClass *base_class = GST_AUDIO_DECODER_CLASS(klass);

    gobject_class->set_property = gst_kqbsacdec_set_property;
    gobject_class->get_property = gst_kqbsacdec_get_property;
    gobject_class->finalize = gst_kqbsacdec_finalize;

    g_object_class_install_property(
        gobject_class, PROP_TARGET_RATE,
        g_param_spec_uint("target-rate", "Target rate",
                          "Decode only the layers up to this many kbit/s per channel (16 to 64), "
                          "or 0 for every layer; a change back to 0 takes effect at the next "
                          "flush or seek",
                          0, 64, 0, G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));

    gst_element_class_add_static_pad_template(element_class, &sink_template);
    gst_element_class_add_static_pad_template(element_class, &src_template);
    gst_element_class_set_static_metadata(
        element_class, "kqbsac ER BSAC decoder", "Codec/Decoder/Audio",
        "Decodes MPEG-4 ER BSAC (audio object type 22) audio", "kqbsac developers");

    base_class->start = GST_DEBUG_FUNCPTR(gst_kqbsacdec_start);
    base_class->stop = GST_DEBUG_FUNCPTR(gst_kqbsacdec_stop);
    base_class->set_format = GST_DEBUG_FUNCPTR(gst_kqbsacdec_set_format);
    base_class->handle_frame = GST_DEBUG_FUNCPTR(gst_kqbsacdec_handle_frame);
    base_class->flush = GST_DEBUG_FUNCPTR(gst_kqbsacdec_flush);
    base_class->pre_push = GST_DEBUG_FUNCPTR(gst_kqbsacdec_pre_push);
    base_class->sink_event = GST_DEBUG_FUNCPTR(gst_kqbsacdec_sink_event);
}

static void gst_kqbsacdec_init(GstKqBsacDec *self) {
    GstAudioDecoder *dec = GST_AUDIO_DECODER(self);
    self->handle = NULL;
    self->asc = NULL;
    self->target_rate = 0;
    self->applied_rate = 0;
    self->held = NULL;
    self->new_segment = FALSE;
    memset(&self->host, 0, sizeof self->host);
    gst_audio_decoder_set_needs_format(dec, TRUE);
    gst_audio_decoder_set_use_default_pad_acceptcaps(dec, TRUE);
    GST_PAD_SET_ACCEPT_TEMPLATE(GST_AUDIO_DECODER_SINK_PAD(dec));
}

static gboolean plugin_init(GstPlugin *plugin) {
    GST_DEBUG_CATEGORY_INIT(kqbsacdec_debug, "kqbsacdec", 0, "kqbsac ER BSAC decoder");
    /* MARGINAL: below the AAC decoders, which decodebin tries first; they
       refuse object type 22 and decodebin moves on to this element, while
       AAC streams keep their usual decoder. */
    return gst_element_register(plugin, "kqbsacdec", GST_RANK_MARGINAL, GST_TYPE_KQBSACDEC) &&
           kq_tdmb_register(plugin);
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, kqbsac,
                  "ER BSAC audio decoding through the kqbsac library", plugin_init,
                  KQ_BSAC_VERSION_STRING, "BSD", "kqbsac", "Unknown package origin")
