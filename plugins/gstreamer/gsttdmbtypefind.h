/* SPDX-License-Identifier: BSD-2-Clause */
/* The typefinder of T-DMB transport streams and the media type it gives. */
#ifndef GST_TDMB_TYPEFIND_H
#define GST_TDMB_TYPEFIND_H

#include <gst/gst.h>

G_BEGIN_DECLS

/* A transport stream with an IOD_descriptor and SL-packetized streams:
   packetsize is 188, 192 (a 4-byte time code before each packet) or 204
   (16 parity bytes after it). */
#define KQ_TDMB_TS_CAPS "video/x-tdmb-ts, packetsize = (int) { 188, 192, 204 }"

gboolean kq_tdmb_typefind_register(GstPlugin *plugin);

G_END_DECLS

#endif
