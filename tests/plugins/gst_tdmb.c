/* SPDX-License-Identifier: BSD-2-Clause */
/*
 * Plays a file through playbin with the audio into an appsink (S16LE, the
 * samples written to a raw file) and the video into a counting fakesink,
 * optionally after a flushing time seek, and says what happened:
 *
 *   gst_tdmb FILE OUT.raw [SEEK_SECONDS]
 *
 * Prints one "key value" line each: demuxer (the factory of each demuxer
 * playbin plugged, in order), duration_ns (queried after preroll, -1 when
 * unknown), seekable (0 or 1), first_sample (the first audio buffer's
 * position in samples per channel), audio_samples, video_frames,
 * audio_disconts (the audio buffers into kqbsacdec marked DISCONT, after the
 * first one since the start or the seek's flush). Fails when
 * an audio buffer's timestamp is not where the samples before it end, or
 * when the pipeline reports an error.
 */
#include <stdio.h>
#include <string.h>

#include "gst_pull.h"

static GString *demuxers;
static gint video_frames;
static gint audio_buffers, audio_disconts; /* since the start or the last flush */

static int fail(const char *what) {
    fprintf(stderr, "gst_tdmb: %s\n", what);
    return 1;
}

/* Counts the buffers into kqbsacdec's sink pad, and those after the first
   that carry DISCONT; a flush starts the count again. */
static GstPadProbeReturn decoder_input(GstPad *pad, GstPadProbeInfo *info, gpointer data) {
    (void)pad, (void)data;
    if ((info->type & GST_PAD_PROBE_TYPE_BUFFER) != 0) {
        const GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        if (g_atomic_int_add(&audio_buffers, 1) > 0 &&
            GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DISCONT))
            g_atomic_int_inc(&audio_disconts);
    } else if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_FLUSH_STOP) {
        g_atomic_int_set(&audio_buffers, 0);
        g_atomic_int_set(&audio_disconts, 0);
    }
    return GST_PAD_PROBE_OK;
}

static void element_added(GstBin *bin, GstBin *sub, GstElement *element, gpointer data) {
    GstElementFactory *factory = gst_element_get_factory(element);
    const gchar *klass;
    (void)bin, (void)sub, (void)data;
    if (factory == NULL) return;
    if (strcmp(GST_OBJECT_NAME(factory), "kqbsacdec") == 0) {
        GstPad *sink = gst_element_get_static_pad(element, "sink");
        gst_pad_add_probe(sink, GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_FLUSH,
                          decoder_input, NULL, NULL);
        gst_object_unref(sink);
    }
    klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
    if (klass != NULL && strstr(klass, "Demux") != NULL) {
        if (demuxers->len > 0) g_string_append_c(demuxers, ',');
        g_string_append(demuxers, GST_OBJECT_NAME(factory));
    }
}

static void video_handoff(GstElement *sink, GstBuffer *buffer, GstPad *pad, gpointer data) {
    (void)sink, (void)buffer, (void)pad, (void)data;
    g_atomic_int_inc(&video_frames);
}

int main(int argc, char **argv) {
    GstElement *pipeline, *audio, *video;
    GstCaps *caps;
    GstQuery *query;
    gchar *uri;
    KqPulled pulled;
    gint64 duration = -1;
    gboolean seekable = FALSE;
    GError *error = NULL;

    gst_init(&argc, &argv);
    if (argc != 3 && argc != 4) return fail("usage: gst_tdmb FILE OUT.raw [SEEK_SECONDS]");
    demuxers = g_string_new(NULL);
    uri = gst_filename_to_uri(argv[1], &error);
    if (uri == NULL) return fail(error->message);
    pipeline = gst_element_factory_make("playbin", NULL);
    audio = gst_element_factory_make("appsink", NULL);
    video = gst_element_factory_make("fakesink", NULL);
    if (pipeline == NULL || audio == NULL || video == NULL) return fail("no playbin");
    caps = gst_caps_from_string("audio/x-raw, format=S16LE");
    g_object_set(audio, "caps", caps, "sync", FALSE, NULL);
    gst_caps_unref(caps);
    g_object_set(video, "sync", FALSE, "signal-handoffs", TRUE, NULL);
    g_signal_connect(video, "handoff", G_CALLBACK(video_handoff), NULL);
    g_signal_connect(pipeline, "deep-element-added", G_CALLBACK(element_added), NULL);
    g_object_set(pipeline, "uri", uri, "audio-sink", audio, "video-sink", video, NULL);
    g_free(uri);

    gst_element_set_state(pipeline, GST_STATE_PAUSED);
    if (!kq_wait_bus("gst_tdmb", pipeline, GST_MESSAGE_ASYNC_DONE)) return fail("no preroll");
    gst_element_query_duration(pipeline, GST_FORMAT_TIME, &duration);
    query = gst_query_new_seeking(GST_FORMAT_TIME);
    if (gst_element_query(pipeline, query))
        gst_query_parse_seeking(query, NULL, &seekable, NULL, NULL);
    gst_query_unref(query);
    if (argc == 4) {
        const gint64 at = (gint64)(g_ascii_strtod(argv[3], NULL) * GST_SECOND);
        if (!gst_element_seek_simple(pipeline, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, at))
            return fail("the seek was refused");
        if (!kq_wait_bus("gst_tdmb", pipeline, GST_MESSAGE_ASYNC_DONE))
            return fail("no preroll after the seek");
        g_atomic_int_set(&video_frames, 0);
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);

    if (kq_pull_pcm("gst_tdmb", GST_APP_SINK(audio), argv[2], &pulled) != 0) return 1;
    /* The video sink may still be finishing: the pipeline's EOS covers both. */
    if (!kq_wait_bus("gst_tdmb", pipeline, GST_MESSAGE_EOS)) return fail("no end of stream");
    printf(
        "demuxer %s\nduration_ns %" G_GINT64_FORMAT "\nseekable %d\nfirst_sample %" G_GINT64_FORMAT
        "\naudio_samples %" G_GINT64_FORMAT "\nvideo_frames %d\naudio_disconts %d\n",
        demuxers->len > 0 ? demuxers->str : "none", duration, seekable ? 1 : 0, pulled.first_sample,
        pulled.samples, g_atomic_int_get(&video_frames), g_atomic_int_get(&audio_disconts));
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    g_string_free(demuxers, TRUE);
    return 0;
}
