/* SPDX-License-Identifier: BSD-2-Clause */
/*
 * What the GStreamer test programs share: waiting for a bus message, and
 * pulling S16LE audio from an appsink into a raw file while checking that
 * every buffer's timestamp is where the samples before it end.
 */
#ifndef KQ_TESTS_GST_PULL_H
#define KQ_TESTS_GST_PULL_H

#include <gst/app/gstappsink.h>
#include <gst/audio/audio.h>
#include <gst/gst.h>
#include <stdio.h>

/* Waits up to 30 s for one of `types` on the bus; FALSE on an error
   message (printed, with `who` in front) or none. */
static gboolean kq_wait_bus(const char *who, GstElement *pipeline, GstMessageType types) {
    GstBus *bus = gst_element_get_bus(pipeline);
    GstMessage *msg = gst_bus_timed_pop_filtered(bus, 30 * GST_SECOND, types | GST_MESSAGE_ERROR);
    gboolean ok = msg != NULL && GST_MESSAGE_TYPE(msg) != GST_MESSAGE_ERROR;
    if (msg != NULL && !ok) {
        GError *err = NULL;
        gchar *debug = NULL;
        gst_message_parse_error(msg, &err, &debug);
        fprintf(stderr, "%s: pipeline error: %s (%s)\n", who, err->message, debug);
        g_error_free(err);
        g_free(debug);
    }
    if (msg == NULL) fprintf(stderr, "%s: no message within 30 s\n", who);
    if (msg != NULL) gst_message_unref(msg);
    gst_object_unref(bus);
    return ok;
}

/* The audio pulled: its format, the first buffer's position in samples per
   channel (-1 for no buffer) and the samples per channel written. */
typedef struct {
    int rate, channels;
    gint64 first_sample, samples;
} KqPulled;

/* Pulls every sample up to the end of the stream into the file `path`:
   0, or 1 with the reason printed. */
static int kq_pull_pcm(const char *who, GstAppSink *sink, const char *path, KqPulled *out) {
    FILE *file = fopen(path, "wb");
    out->rate = out->channels = 0;
    out->first_sample = -1;
    out->samples = 0;
    if (file == NULL) {
        fprintf(stderr, "%s: cannot write %s\n", who, path);
        return 1;
    }
    for (;;) {
        GstSample *sample = gst_app_sink_try_pull_sample(sink, 30 * GST_SECOND);
        const char *problem = NULL;
        GstBuffer *buffer;
        GstMapInfo map;
        gint64 at;
        if (sample == NULL) {
            if (!gst_app_sink_is_eos(sink)) problem = "the audio stopped before its end";
            fclose(file);
            if (problem == NULL) return 0;
            fprintf(stderr, "%s: %s\n", who, problem);
            return 1;
        }
        if (out->rate == 0) {
            GstAudioInfo info;
            if (gst_audio_info_from_caps(&info, gst_sample_get_caps(sample))) {
                out->rate = GST_AUDIO_INFO_RATE(&info);
                out->channels = GST_AUDIO_INFO_CHANNELS(&info);
            } else {
                problem = "the audio caps are not raw audio";
            }
        }
        buffer = gst_sample_get_buffer(sample);
        if (problem == NULL && !GST_BUFFER_PTS_IS_VALID(buffer))
            problem = "an audio buffer without a timestamp";
        if (problem != NULL) {
            fprintf(stderr, "%s: %s\n", who, problem);
            fclose(file);
            return 1;
        }
        at = (gint64)gst_util_uint64_scale_round(GST_BUFFER_PTS(buffer), (guint64)out->rate,
                                                 GST_SECOND);
        if (out->first_sample < 0) {
            out->first_sample = at;
        } else if (at != out->first_sample + out->samples) {
            fprintf(stderr,
                    "%s: audio buffer at sample %" G_GINT64_FORMAT
                    ", but the output so far ends at %" G_GINT64_FORMAT "\n",
                    who, at, out->first_sample + out->samples);
            fclose(file);
            return 1;
        }
        gst_buffer_map(buffer, &map, GST_MAP_READ);
        if (fwrite(map.data, 1, map.size, file) != map.size) problem = "write failed";
        out->samples += (gint64)(map.size / (gsize)(2 * out->channels));
        gst_buffer_unmap(buffer, &map);
        gst_sample_unref(sample);
        if (problem != NULL) {
            fprintf(stderr, "%s: %s\n", who, problem);
            fclose(file);
            return 1;
        }
    }
}

#endif
