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
 * position in samples per channel), audio_samples, video_frames. Fails when
 * an audio buffer's timestamp is not where the samples before it end, or
 * when the pipeline reports an error.
 */
#include <stdio.h>
#include <string.h>

#include "gst_pull.h"

static GString *demuxers;
static gint video_frames;

static int fail(const char *what) {
    fprintf(stderr, "gst_tdmb: %s\n", what);
    return 1;
}

static void element_added(GstBin *bin, GstBin *sub, GstElement *element, gpointer data) {
    GstElementFactory *factory = gst_element_get_factory(element);
    const gchar *klass;
    (void)bin, (void)sub, (void)data;
    if (factory == NULL) return;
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
    printf("demuxer %s\nduration_ns %" G_GINT64_FORMAT
           "\nseekable %d\nfirst_sample %" G_GINT64_FORMAT "\naudio_samples %" G_GINT64_FORMAT
           "\nvideo_frames %d\n",
           demuxers->len > 0 ? demuxers->str : "none", duration, seekable ? 1 : 0,
           pulled.first_sample, pulled.samples, g_atomic_int_get(&video_frames));
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    g_string_free(demuxers, TRUE);
    return 0;
}
