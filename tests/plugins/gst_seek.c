/* SPDX-License-Identifier: BSD-2-Clause */
/*
 * Plays a file through `decodebin ! appsink` after an accurate flushing
 * seek, and writes the S16LE samples that come out to a raw file.
 *
 *   gst_seek FILE SECONDS OUT.raw
 *
 * Prints "first_sample N rate R channels C": N is the position of the
 * first output sample in samples per channel, from the first buffer's
 * timestamp. Fails when the output does not start at the seek position or
 * when a buffer's timestamp is not where the samples before it end (the
 * timestamps must follow the sample count).
 */
#include <stdio.h>
#include <stdlib.h>

#include "gst_pull.h"

static int fail(const char *what) {
    fprintf(stderr, "gst_seek: %s\n", what);
    return 1;
}

int main(int argc, char **argv) {
    GstElement *pipeline, *sink;
    GError *error = NULL;
    gchar *description, *uri;
    KqPulled pulled;
    gint64 seek_ns, first_sample;
    int rate, channels;

    gst_init(&argc, &argv);
    if (argc != 4) return fail("usage: gst_seek FILE SECONDS OUT.raw");
    seek_ns = (gint64)(g_ascii_strtod(argv[2], NULL) * GST_SECOND);
    uri = g_strescape(argv[1], NULL);
    description = g_strdup_printf(
        "filesrc location=\"%s\" ! decodebin ! audio/x-raw,format=S16LE ! "
        "appsink name=sink sync=false",
        uri);
    pipeline = gst_parse_launch(description, &error);
    g_free(description);
    g_free(uri);
    if (pipeline == NULL) return fail(error->message);
    sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");

    gst_element_set_state(pipeline, GST_STATE_PAUSED);
    if (!kq_wait_bus("gst_seek", pipeline, GST_MESSAGE_ASYNC_DONE)) return fail("no preroll");
    if (!gst_element_seek_simple(pipeline, GST_FORMAT_TIME,
                                 GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE, seek_ns))
        return fail("the seek was refused");
    if (!kq_wait_bus("gst_seek", pipeline, GST_MESSAGE_ASYNC_DONE))
        return fail("no preroll after the seek");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);

    if (kq_pull_pcm("gst_seek", GST_APP_SINK(sink), argv[3], &pulled) != 0) return 1;
    first_sample = pulled.first_sample;
    rate = pulled.rate;
    channels = pulled.channels;
    if (first_sample < 0) return fail("no output after the seek");
    if (first_sample !=
        (gint64)gst_util_uint64_scale_round((guint64)seek_ns, (guint64)rate, GST_SECOND)) {
        fprintf(stderr, "gst_seek: output starts at sample %" G_GINT64_FORMAT ", not at the seek\n",
                first_sample);
        return 1;
    }
    printf("first_sample %" G_GINT64_FORMAT " rate %d channels %d\n", first_sample, rate, channels);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return 0;
}
