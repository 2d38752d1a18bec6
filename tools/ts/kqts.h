/* SPDX-License-Identifier: BSD-2-Clause */
/* kqts: the transport-stream reader for MPEG-4 systems carriage (the T-DMB
 * kind: a PMT with an IOD_descriptor, object descriptors in sections, SL
 * packets in PES), as one C interface for bsacdec, the GStreamer demuxer and
 * anything else that links the static library kqts.
 *
 * Design. Bytes go in, access units come out; the reader never reads files
 * and keeps no global state (one reader per thread at a time).
 *  - kqts_push() takes bytes in any split: 188-, 192- and 204-byte packets,
 *    a start in the middle of a packet, lost sync. Packets that come before
 *    the first PAT and PMT are kept (bounded) and read once the tables are in.
 *  - The reader learns PAT, PMTs (following their version changes), the
 *    IOD and the object-descriptor stream, and lists the elementary streams
 *    (kqts_stream_count, kqts_stream_info): PID, PMT stream_type, ES_ID, and
 *    from the ES_Descriptor objectTypeIndication, streamType and the
 *    DecoderSpecificInfo.
 *  - The caller follows the streams it wants (kqts_follow, several at once:
 *    audio and video). SL packets that arrived before the first follow are
 *    kept (bounded) and become units then; after it, streams not followed
 *    are not joined.
 *  - kqts_next_unit() hands out the access units of all followed streams in
 *    the order they complete, each with its stream index, PTS and DTS (90 kHz,
 *    from the PES header or the SL header, unwrapped across the 33-bit wrap)
 *    and flags: a discontinuity_indicator (or a splice) before it, units lost
 *    before it.
 *  - Damage never stops the reading: the damaged piece is dropped and
 *    counted, and the first problem is kept in words (kqts_damage).
 *  - The time line (KqTsTimeline) places one stream's units on a line of
 *    whole frames that survives reception damage: a lone time stamp that
 *    disagrees is ignored, a gap the next unit confirms is filled, a long gap
 *    or a step back is a discontinuity. It works on any time in samples, so
 *    hosts use it for other containers' time stamps as well.
 *
 * The interface is stable: fields and functions are only ever added. */
#ifndef KQTS_H
#define KQTS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KQTS_NO_TIME INT64_MIN

typedef struct KqTs KqTs;

/* An elementary stream of the PMTs, in the order they list them. */
typedef struct KqTsStreamInfo {
    uint16_t pid;
    uint16_t program;        /* program_number */
    uint8_t pmt_stream_type; /* 0x12: SL packets in PES, 0x13: in sections, ... */
    uint8_t described;       /* 1 when its ES_Descriptor is known */
    uint8_t object_type;     /* objectTypeIndication: 0x40 MPEG-4 audio, 0x21 H.264 */
    uint8_t stream_type;     /* streamType: 0x05 audio, 0x04 visual, 0x01 OD */
    int32_t es_id;           /* from its SL_descriptor, -1 without */
    const uint8_t *config;   /* DecoderSpecificInfo (valid until the next push) */
    size_t config_size;
} KqTsStreamInfo;

/* Bits of KqTsUnit.flags. */
#define KQTS_UNIT_DISCONTINUITY 1u /* a new time line starts here (no gap) */
#define KQTS_UNIT_AFTER_LOSS 2u    /* units of its stream were dropped before it */
#define KQTS_UNIT_RANDOM_ACCESS 4u /* its SL header marks a random access point */

typedef struct KqTsUnit {
    int32_t stream; /* index of kqts_stream_info */
    uint32_t flags;
    const uint8_t *data; /* valid until the next call on the reader */
    size_t size;
    int64_t pts; /* 90 kHz, KQTS_NO_TIME when not sent; after a step back
                    across the 33-bit wrap it may be below 0 */
    int64_t dts;
    uint32_t lost_before; /* units of its stream dropped just before it */
} KqTsUnit;

typedef struct KqTsDamage {
    uint64_t problems;         /* pieces found damaged */
    uint64_t lost_units;       /* access units of followed streams dropped */
    uint64_t splices;          /* recordings joined (counters restart, time goes anew) */
    const char *first_problem; /* in words, with its byte offset; "" without */
} KqTsDamage;

KqTs *kqts_new(void);
void kqts_free(KqTs *ts);
void kqts_push(KqTs *ts, const uint8_t *data, size_t size);
/* The end of the bytes: completes or drops what is still being joined. */
void kqts_finish(KqTs *ts);

/* 1 when some PMT carries an IOD_descriptor (MPEG-4 systems carriage). */
int kqts_has_iod(const KqTs *ts);
/* 1 when the PAT and the PMTs are in. */
int kqts_tables_known(const KqTs *ts);
/* 1 when, in addition, every SL-packetized stream is described. */
int kqts_streams_known(const KqTs *ts);
int32_t kqts_stream_count(const KqTs *ts);
/* 0, or -1 for an index out of range. */
int kqts_stream_info(const KqTs *ts, int32_t index, KqTsStreamInfo *info);
/* Adds a stream to those whose units are delivered: 0, or -1. */
int kqts_follow(KqTs *ts, int32_t index);
/* 1: *unit holds the next access unit; 0: none is ready (push more). */
int kqts_next_unit(KqTs *ts, KqTsUnit *unit);
void kqts_damage(const KqTs *ts, KqTsDamage *damage);
/* Bytes pushed so far. */
uint64_t kqts_offset(const KqTs *ts);

/* Where transport packets start in these bytes and their size (188, 192 or
 * 204): 1, or 0 when the bytes do not look like a transport stream. */
int kqts_probe(const uint8_t *data, size_t size, size_t *offset, size_t *packet_size);

/* A 90 kHz time (which may be below 0, see KqTsUnit) as samples at rate, to
 * the nearest (no overflow). */
int64_t kqts_90k_to_samples(int64_t ticks, int32_t rate);

/* The time line of one stream of frames. Times are in samples; a unit's
 * place is decided with the time of the unit after it (the lookahead that
 * confirms a new line), so the host reads one unit ahead. */
typedef struct KqTsTimeline {
    int64_t frame;    /* samples per frame */
    int64_t max_gap;  /* samples: a longer confirmed gap is a discontinuity */
    int64_t expected; /* where the next unit belongs; KQTS_NO_TIME before the first */
    int64_t bias;     /* samples the times run past the line since a gap it filled */
    uint64_t outliers, gaps, jumps;
} KqTsTimeline;

enum {
    KQTS_PLACE_ON_LINE = 0,      /* where the line says (or without a time) */
    KQTS_PLACE_OUTLIER = 1,      /* its time disagrees and the next unit's does not: ignored */
    KQTS_PLACE_GAP = 2,          /* a confirmed gap before it: gap_frames to fill */
    KQTS_PLACE_JUMP_FORWARD = 3, /* a confirmed gap longer than max_gap: a new line, no fill */
    KQTS_PLACE_JUMP_BACK = 4,    /* a confirmed step back: a new line */
    KQTS_PLACE_NEW_LINE = 5      /* a discontinuity flag: a new line without a gap */
};

typedef struct KqTsPlace {
    int event;          /* KQTS_PLACE_... */
    int64_t gap_frames; /* frames to conceal before the unit */
    int64_t frames;     /* frames the unit covers on the line */
    int64_t offset;     /* samples its time differs from the line (outliers, jumps) */
} KqTsPlace;

void kqts_timeline_init(KqTsTimeline *line, int64_t frame_samples, int64_t max_gap_samples);
/* time and next_time in samples (KQTS_NO_TIME unknown; next_time also at
 * the end); frames: what the unit holds by its own framing; new_line: the
 * unit carries KQTS_UNIT_DISCONTINUITY. */
void kqts_timeline_place(KqTsTimeline *line, int64_t time, int64_t next_time, int64_t frames,
                         int new_line, KqTsPlace *place);

#ifdef __cplusplus
}
#endif

#endif /* KQTS_H */
