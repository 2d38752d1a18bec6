/* SPDX-License-Identifier: BSD-2-Clause */
/*
 * The typefinder of T-DMB transport streams: an MPEG-TS whose PMT carries
 * an IOD_descriptor and lists SL-packetized streams. It suggests a media
 * type of its own (video/x-tdmb-ts), which kqtdmbdemux takes, so that
 * decodebin and playbin plug that demuxer for these files while every
 * other transport stream keeps video/mpegts and tsdemux.
 *
 * Two things decide whether it runs before the transport-stream typefinder
 * of GStreamer's base plugins, which answers with its highest probability:
 * GStreamer first tries the typefinders registered for the file's
 * extension, so this one registers ts, mts and m2ts too, and within those
 * the higher rank goes first (PRIMARY + 1 against PRIMARY). From a pipe the
 * typefinders see only the bytes that have arrived; a peek past them fails,
 * so there the packets are peeked one at a time and the answer comes from
 * what is there, as soon as the tables are read.
 *
 * The packets go through the project's transport-stream reader, the one
 * the demuxer reads with, so both agree on what a T-DMB stream is.
 */
#include "gsttdmbtypefind.h"

#include "ts/kqts.h"

GST_DEBUG_CATEGORY_STATIC(tdmb_typefind_debug);
#define GST_CAT_DEFAULT tdmb_typefind_debug

/* How far the tables are looked for: recordings may start with megabytes
   of null packets; only a transport stream without its tables is read as far. */
#define MAX_BYTES (8 << 20)
/* Packets peeked at once in a file; from a pipe, where a peek past what has
   arrived fails, one at a time. */
#define BLOCK_PACKETS 64
/* Enough bytes for the sync bytes of four packets of any size. */
#define PROBE_BYTES 1024

static GstStaticCaps tdmb_caps = GST_STATIC_CAPS(KQ_TDMB_TS_CAPS);

static void tdmb_type_find(GstTypeFind *tf, gpointer user_data) {
    const guint8 *head = gst_type_find_peek(tf, 0, PROBE_BYTES);
    size_t start = 0, size = 0;
    KqTs *reader;
    guint64 at;
    int n = 0, i, sl_streams = 0;
    gboolean tables = FALSE, iod = FALSE;
    (void)user_data;

    if (head == NULL || !kqts_probe(head, PROBE_BYTES, &start, &size)) return;
    reader = kqts_new();
    if (reader == NULL) return;
    at = start;
    while (at - start < MAX_BYTES && !tables) {
        const guint8 *p = gst_type_find_peek(tf, at, (guint)size * BLOCK_PACKETS);
        int count = BLOCK_PACKETS, k;
        if (p == NULL) {
            p = gst_type_find_peek(tf, at, (guint)size);
            count = 1;
        }
        if (p == NULL) break;
        for (k = 0; k < count && !tables; ++k, ++n, at += size) {
            kqts_push(reader, p + (size_t)k * size, size);
            tables = kqts_tables_known(reader) != 0;
        }
    }
    if (tables) {
        iod = kqts_has_iod(reader) != 0;
        for (i = 0; i < kqts_stream_count(reader); ++i) {
            KqTsStreamInfo info;
            if (kqts_stream_info(reader, i, &info) == 0 && info.pmt_stream_type == 0x12)
                ++sl_streams;
        }
    }
    kqts_free(reader);
    GST_LOG(
        "%d packets of %u bytes: tables %sread, IOD_descriptor %s, %d SL-packetized "
        "stream(s)",
        n, (guint)size, tables ? "" : "not ", iod ? "present" : "absent", sl_streams);
    if (iod && sl_streams > 0)
        gst_type_find_suggest_simple(tf, GST_TYPE_FIND_MAXIMUM, "video/x-tdmb-ts", "packetsize",
                                     G_TYPE_INT, (gint)size, NULL);
}

gboolean kq_tdmb_typefind_register(GstPlugin *plugin) {
    GST_DEBUG_CATEGORY_INIT(tdmb_typefind_debug, "kqtdmbtypefind", 0,
                            "T-DMB transport stream typefinder");
    return gst_type_find_register(plugin, "video/x-tdmb-ts", GST_RANK_PRIMARY + 1, tdmb_type_find,
                                  "ts,mts,m2ts", gst_static_caps_get(&tdmb_caps), NULL, NULL);
}
