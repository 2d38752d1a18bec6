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
#include <gst/app/gstappsink.h>
#include <gst/audio/audio.h>
#include <gst/gst.h>
#include <stdio.h>
#include <stdlib.h>

static int fail(const char *what) {
    fprintf(stderr, "gst_seek: %s\n", what);
    return 1;
}

/* Waits for one of `types` on the bus; FALSE on an error message. */
static gboolean wait_bus(GstElement *pipeline, GstMessageType types) {
    GstBus *bus = gst_element_get_bus(pipeline);
    GstMessage *msg = gst_bus_timed_pop_filtered(bus, 20 * GST_SECOND, types | GST_MESSAGE_ERROR);
    gboolean ok = msg != NULL && GST_MESSAGE_TYPE(msg) != GST_MESSAGE_ERROR;
    if (msg != NULL && !ok) {
        GError *err = NULL;
        gst_message_parse_error(msg, &err, NULL);
        fprintf(stderr, "gst_seek: pipeline error: %s\n", err->message);
        g_error_free(err);
    }
    if (msg != NULL) gst_message_unref(msg);
    gst_object_unref(bus);
    return ok;
}

int main(int argc, char **argv) {
    GstElement *pipeline, *sink;
    GError *error = NULL;
    gchar *description, *uri;
    FILE *out;
    gint64 seek_ns, first_sample = -1, samples = 0;
    int rate = 0, channels = 0;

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
    if (!wait_bus(pipeline, GST_MESSAGE_ASYNC_DONE)) return fail("no preroll");
    if (!gst_element_seek_simple(pipeline, GST_FORMAT_TIME,
                                 GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE, seek_ns))
        return fail("the seek was refused");
    if (!wait_bus(pipeline, GST_MESSAGE_ASYNC_DONE)) return fail("no preroll after the seek");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);

    out = fopen(argv[3], "wb");
    if (out == NULL) return fail("cannot write the output");
    for (;;) {
        GstSample *sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 20 * GST_SECOND);
        GstBuffer *buffer;
        GstMapInfo map;
        gint64 at;
        if (sample == NULL) {
            if (gst_app_sink_is_eos(GST_APP_SINK(sink))) break;
            return fail("the stream stopped before its end");
        }
        if (rate == 0) {
            GstAudioInfo info;
            if (!gst_audio_info_from_caps(&info, gst_sample_get_caps(sample)))
                return fail("output caps are not raw audio");
            rate = GST_AUDIO_INFO_RATE(&info);
            channels = GST_AUDIO_INFO_CHANNELS(&info);
        }
        buffer = gst_sample_get_buffer(sample);
        if (!GST_BUFFER_PTS_IS_VALID(buffer)) return fail("a buffer without a timestamp");
        at = (gint64)gst_util_uint64_scale_round(GST_BUFFER_PTS(buffer), (guint64)rate, GST_SECOND);
        if (first_sample < 0) {
            first_sample = at;
        } else if (at != first_sample + samples) {
            fprintf(stderr,
                    "gst_seek: buffer at sample %" G_GINT64_FORMAT
                    ", but the output so far ends at %" G_GINT64_FORMAT "\n",
                    at, first_sample + samples);
            return 1;
        }
        gst_buffer_map(buffer, &map, GST_MAP_READ);
        if (fwrite(map.data, 1, map.size, out) != map.size) return fail("write failed");
        samples += (gint64)(map.size / (gsize)(2 * channels));
        gst_buffer_unmap(buffer, &map);
        gst_sample_unref(sample);
    }
    fclose(out);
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
