/* SPDX-License-Identifier: BSD-2-Clause */
/*
 * The kqbsacdec element driven directly with GstHarness, its source built
 * into this program (so that a sanitizer build instruments it too): access
 * units from a raw frame stream go in with their timestamps, the PCM that
 * comes out is written to raw files for pcm_check.py.
 *
 *   gst_harness decode STREAM ASC RATE OUT.raw [no-durations]
 *       every frame, with target-rate RATE (0: every layer); with
 *       no-durations the buffers carry timestamps only, as matroskademux
 *       gives them for files without block durations, and the end of the
 *       stream delivers the last one
 *   gst_harness flush STREAM ASC K BEFORE.raw AFTER.raw [HOW]
 *       frames 0 to K-1 at target-rate 32, then target-rate 0 and frames K
 *       and K+1 (still limited: 0 waits for a reset) into BEFORE.raw; then,
 *       as HOW says, into AFTER.raw: flush (the default) a flush and a
 *       segment at frame K, frames K to the end (a flushing seek back);
 *       new-segment the same without the flush (a seek without one);
 *       discont frames K+2 to the end (as after lost units). The first
 *       buffer into AFTER.raw is marked DISCONT, as a demuxer marks it.
 *   gst_harness strict STREAM ASC BAD
 *       with max-errors 0, frames up to BAD are taken and frame BAD, which
 *       the library refuses, ends the stream with a flow error
 *   gst_harness refuse ASC
 *       the element refuses caps whose codec_data is ASC
 *   gst_harness property
 *       target-rate takes 0 and 16 to 64 and keeps its value otherwise
 *
 * ASC is the AudioSpecificConfig in hex. Exits 0 when every step behaved.
 */
#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "common/decode_unit.h"

void gst_plugin_kqbsac_register(void);

/* Input timestamps at this rate; the output's follow its own sample count. */
#define RATE_OF_TIME 44100

static int fail(const char *what) {
    fprintf(stderr, "gst_harness: %s\n", what);
    return 1;
}

static GstBuffer *hex_buffer(const char *hex) {
    const size_t n = strlen(hex) / 2;
    guint8 *bytes = g_malloc(n > 0 ? n : 1);
    size_t i;
    for (i = 0; i < n; ++i) {
        char two[3] = {hex[2 * i], hex[2 * i + 1], 0};
        bytes[i] = (guint8)strtoul(two, NULL, 16);
    }
    return gst_buffer_new_wrapped(bytes, n);
}

static GstHarness *new_harness(const char *asc_hex) {
    GstHarness *h = gst_harness_new("kqbsacdec");
    GstBuffer *codec_data = hex_buffer(asc_hex);
    GstCaps *caps =
        gst_caps_new_simple("audio/mpeg", "mpegversion", G_TYPE_INT, 4, "stream-format",
                            G_TYPE_STRING, "raw", "codec_data", GST_TYPE_BUFFER, codec_data, NULL);
    gst_buffer_unref(codec_data);
    gst_harness_set_src_caps(h, caps);
    return h;
}

/* The stream's frames: offsets from the 11-bit byte length of each. */
typedef struct {
    guint8 *data;
    gsize size;
    gsize offsets[4096];
    gsize lengths[4096];
    int count;
} Stream;

static int read_stream(const char *path, Stream *s) {
    GError *error = NULL;
    gsize off = 0;
    gchar *contents = NULL;
    if (!g_file_get_contents(path, &contents, &s->size, &error)) return fail(error->message);
    s->data = (guint8 *)contents;
    s->count = 0;
    while (off + 2 <= s->size && s->count < 4096) {
        const gsize len = kq_frame_length(s->data + off);
        if (len == 0 || off + len > s->size) break;
        s->offsets[s->count] = off;
        s->lengths[s->count] = len;
        ++s->count;
        off += len;
    }
    return s->count > 0 ? 0 : fail("no frames in the stream");
}

/* Writes what the element has output so far to `out`. */
static void pull_all(GstHarness *h, FILE *out) {
    GstBuffer *o;
    while ((o = gst_harness_try_pull(h)) != NULL) {
        GstMapInfo map;
        gst_buffer_map(o, &map, GST_MAP_READ);
        fwrite(map.data, 1, map.size, out);
        gst_buffer_unmap(o, &map);
        gst_buffer_unref(o);
    }
}

/* Pushes frames [from, to), with their durations or without, the first
   marked DISCONT or not, and writes what comes out to `out`. */
static int push_frames_marked(GstHarness *h, const Stream *s, int from, int to, FILE *out,
                              gboolean durations, gboolean discont) {
    int i;
    for (i = from; i < to; ++i) {
        GstBuffer *in = gst_buffer_new_memdup(s->data + s->offsets[i], s->lengths[i]);
        GST_BUFFER_PTS(in) = gst_util_uint64_scale(i * 1024, GST_SECOND, RATE_OF_TIME);
        if (discont && i == from) GST_BUFFER_FLAG_SET(in, GST_BUFFER_FLAG_DISCONT);
        if (durations)
            GST_BUFFER_DURATION(in) = gst_util_uint64_scale(1024, GST_SECOND, RATE_OF_TIME);
        if (gst_harness_push(h, in) != GST_FLOW_OK) return fail("a push was refused");
        pull_all(h, out);
    }
    return 0;
}

static int push_frames_timed(GstHarness *h, const Stream *s, int from, int to, FILE *out,
                             gboolean durations) {
    return push_frames_marked(h, s, from, to, out, durations, FALSE);
}

static int push_frames(GstHarness *h, const Stream *s, int from, int to, FILE *out) {
    return push_frames_timed(h, s, from, to, out, TRUE);
}

static FILE *open_out(const char *path) {
    FILE *f = fopen(path, "wb");
    if (f == NULL) fprintf(stderr, "gst_harness: cannot write %s\n", path);
    return f;
}

int main(int argc, char **argv) {
    Stream s;
    GstHarness *h;
    FILE *out;
    int rc = 0;

    gst_init(&argc, &argv);
    gst_plugin_kqbsac_register();
    if (argc == 2 && strcmp(argv[1], "property") == 0) {
        static const guint values[] = {16, 64, 0, 40, 8, 15};
        static const guint expected[] = {16, 64, 0, 40, 40, 40};
        GstElement *element = gst_element_factory_make("kqbsacdec", NULL);
        size_t i;
        if (element == NULL) return fail("no kqbsacdec");
        for (i = 0; i < G_N_ELEMENTS(values); ++i) {
            guint got = 99;
            g_object_set(element, "target-rate", values[i], NULL);
            g_object_get(element, "target-rate", &got, NULL);
            if (got != expected[i]) {
                fprintf(stderr, "gst_harness: target-rate %u reads back %u, want %u\n", values[i],
                        got, expected[i]);
                rc = 1;
            }
        }
        gst_object_unref(element);
    } else if (argc == 3 && strcmp(argv[1], "refuse") == 0) {
        GstBuffer *in = gst_buffer_new_allocate(NULL, 16, NULL);
        GstFlowReturn flow;
        gst_buffer_memset(in, 0, 0, 16);
        h = new_harness(argv[2]);
        flow = gst_harness_push(h, in);
        gst_harness_teardown(h);
        if (flow != GST_FLOW_NOT_NEGOTIATED) return fail("the configuration was not refused");
    } else if (argc == 5 && strcmp(argv[1], "strict") == 0) {
        const int bad = atoi(argv[4]);
        FILE *sink = fopen("/dev/null", "wb");
        if (read_stream(argv[2], &s) != 0 || sink == NULL) return 1;
        if (bad < 1 || bad >= s.count) return fail("BAD is outside the stream");
        h = new_harness(argv[3]);
        g_object_set(h->element, "max-errors", 0, NULL);
        rc = push_frames(h, &s, 0, bad, sink);
        if (rc == 0) {
            GstBuffer *in = gst_buffer_new_memdup(s.data + s.offsets[bad], s.lengths[bad]);
            GST_BUFFER_PTS(in) = gst_util_uint64_scale(bad * 1024, GST_SECOND, RATE_OF_TIME);
            GST_BUFFER_DURATION(in) = gst_util_uint64_scale(1024, GST_SECOND, RATE_OF_TIME);
            if (gst_harness_push(h, in) != GST_FLOW_ERROR)
                rc = fail("with max-errors 0 a refused frame did not end the stream");
        }
        fclose(sink);
        gst_harness_teardown(h);
        g_free(s.data);
    } else if ((argc == 6 || (argc == 7 && strcmp(argv[6], "no-durations") == 0)) &&
               strcmp(argv[1], "decode") == 0) {
        if (read_stream(argv[2], &s) != 0 || (out = open_out(argv[5])) == NULL) return 1;
        h = new_harness(argv[3]);
        g_object_set(h->element, "target-rate", (guint)atoi(argv[4]), NULL);
        rc = push_frames_timed(h, &s, 0, s.count, out, argc == 6);
        if (rc == 0 && !gst_harness_push_event(h, gst_event_new_eos()))
            rc = fail("the end of the stream was refused");
        pull_all(h, out);
        fclose(out);
        gst_harness_teardown(h);
        g_free(s.data);
    } else if ((argc == 7 || argc == 8) && strcmp(argv[1], "flush") == 0) {
        const int k = atoi(argv[4]);
        const char *how = argc == 8 ? argv[7] : "flush";
        const gboolean flush = strcmp(how, "flush") == 0;
        const gboolean discont = strcmp(how, "discont") == 0;
        GstSegment segment;
        if (!flush && !discont && strcmp(how, "new-segment") != 0) return fail("HOW is unknown");
        if (read_stream(argv[2], &s) != 0) return 1;
        if (k < 1 || k + 3 > s.count) return fail("K is outside the stream");
        if ((out = open_out(argv[5])) == NULL) return 1;
        h = new_harness(argv[3]);
        g_object_set(h->element, "target-rate", 32u, NULL);
        rc = push_frames(h, &s, 0, k, out);
        g_object_set(h->element, "target-rate", 0u, NULL);
        if (rc == 0) rc = push_frames(h, &s, k, k + 2, out);
        fclose(out);
        if (rc == 0) {
            if (flush) {
                gst_harness_push_event(h, gst_event_new_flush_start());
                gst_harness_push_event(h, gst_event_new_flush_stop(TRUE));
            }
            if (!discont) {
                gst_segment_init(&segment, GST_FORMAT_TIME);
                segment.start = gst_util_uint64_scale(k * 1024, GST_SECOND, RATE_OF_TIME);
                segment.time = segment.start;
                gst_harness_push_event(h, gst_event_new_segment(&segment));
            }
            if ((out = open_out(argv[6])) == NULL) return 1;
            rc = push_frames_marked(h, &s, discont ? k + 2 : k, s.count, out, TRUE, TRUE);
            fclose(out);
        }
        gst_harness_teardown(h);
        g_free(s.data);
    } else {
        return fail("usage: see the comment at the top of gst_harness.c");
    }
    gst_deinit();
    return rc;
}
