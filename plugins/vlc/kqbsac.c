/* SPDX-License-Identifier: BSD-2-Clause */
/*
 * VLC 3 audio decoder module for ER BSAC (audio object type 22), built on
 * the shared decoder library's public interface.
 *
 * VLC's demuxers label every MPEG-4 audio track "mp4a" and hand over its
 * AudioSpecificConfig as extra data; this module opens only when that
 * configuration announces object type 22, with a priority above faad, so
 * that AAC keeps faad and BSAC comes here. Each block is one access unit,
 * decoded through the host loop bsacdec uses (common/host_loop.h): it
 * waits for the next block and lasts until that one's pts, in frames of
 * 1024 native-endian 16-bit samples per channel (little-endian on every
 * host the library supports), dated from its own pts with a date_t. (The
 * pts are the container's; i_length is not: VLC's MPEG-4 audio packetizer
 * in front of the decoder gives every block one frame's length.) The last
 * block, and one without a pts, lasts the frames it holds. A frame the
 * library refuses, and time the unit's frames do not fill, become the
 * concealment filler the command-line decoder uses, so the audio keeps its
 * length; frames decoded beyond the unit's time are played too, and the
 * blocks after them are dated that much later. Flushes (seeks) reset the
 * library's decoder, and so do discontinuities (a new stream, or the same
 * played again) but one that only says the pts jumped forward by more than
 * one frame, as they do after a unit of several frames. A corrupted block
 * is decoded all the same: the library refuses what is damaged, and it is
 * concealed in its place, as in the other hosts.
 */
#ifdef HAVE_CONFIG_H
#include "config.h"
#endif

#include <stdint.h>
#include <string.h>

#include <vlc_common.h>
#include <vlc_plugin.h>

#include <vlc_aout.h>
#include <vlc_codec.h>

#include "common/decode_unit.h"
#include "common/host_loop.h"
#include "kqbsac.h"

struct decoder_sys_t {
    KQ_BSAC_Handle handle;
    int rate;
    kq_host host; /* the handle as the host loop drives it */
    date_t end_date;
    /* Samples of frames decoded beyond their blocks' lengths, played: the
       output runs this far ahead of the blocks' pts. */
    int64_t ahead;
    block_t *held; /* a block without a length, waiting for the next pts */
};

static void Flush(decoder_t *dec) {
    decoder_sys_t *sys = dec->p_sys;
    if (sys->held != NULL) block_Release(sys->held);
    sys->held = NULL;
    KQ_BSAC_decoder_reset(sys->handle);
    kq_host_forget(&sys->host);
    date_Set(&sys->end_date, VLC_TS_INVALID);
    sys->ahead = 0;
}

/* A span of stream time in whole frames; 0 when it says nothing. */
static int frames_of_time(const decoder_sys_t *sys, mtime_t span) {
    if (span <= 0) return 0;
    return kq_frames_of_samples((int64_t)((span * sys->rate + CLOCK_FREQ / 2) / CLOCK_FREQ),
                                sys->rate);
}

/* Decodes one block of `frames` frames of time (0: as many as it holds)
   and queues its audio. */
static void decode_block(decoder_t *dec, block_t *block, int frames) {
    decoder_sys_t *sys = dec->p_sys;
    block_t *out;
    kq_unit_result r;
    const int room = kq_unit_room(block->p_buffer, block->i_buffer, frames);

    if (block->i_pts != VLC_TS_INVALID) {
        const mtime_t at = block->i_pts + sys->ahead * CLOCK_FREQ / sys->rate;
        if (at != date_Get(&sys->end_date)) date_Set(&sys->end_date, at);
    }
    if (date_Get(&sys->end_date) == VLC_TS_INVALID) {
        block_Release(block); /* no date to put the samples at yet */
        return;
    }
    if (decoder_UpdateAudioFormat(dec) != 0 ||
        (out = decoder_NewAudioBuffer(dec, room * KQ_BSAC_FRAME_SAMPLES)) == NULL) {
        block_Release(block);
        return;
    }
    kq_host_unit_into(&sys->host, block->p_buffer, block->i_buffer, frames, out->p_buffer,
                      (size_t)room * kq_host_frame_bytes(&sys->host), &r);
    block_Release(block);
    /* The buffer holds the frames delivered: the unit's time, or the frames
       it decoded beyond it. */
    out->i_nb_samples = (unsigned)r.frames * KQ_BSAC_FRAME_SAMPLES;
    out->i_buffer = (size_t)r.frames * kq_host_frame_bytes(&sys->host);
    if (r.refused + r.missing > 0)
        msg_Warn(dec,
                 "%d of %d frame(s) refused by the decoder or missing from the unit "
                 "(result %d), concealed",
                 r.refused + r.missing, r.frames, (int)r.code);
    if (r.surplus > 0) {
        msg_Dbg(dec, "%d decoded frame(s) beyond the unit's duration of %d played", r.surplus,
                r.frames - r.surplus);
        sys->ahead += (int64_t)r.surplus * KQ_BSAC_FRAME_SAMPLES;
    }
    out->i_pts = date_Get(&sys->end_date);
    out->i_length =
        date_Increment(&sys->end_date, (uint32_t)(r.frames * KQ_BSAC_FRAME_SAMPLES)) - out->i_pts;
    decoder_QueueAudio(dec, out);
}

/* The block that waited for `next`'s pts (NULL: the end of the stream, or
   a discontinuity): it lasts until then, or the frames it holds. */
static void decode_held(decoder_t *dec, const block_t *next) {
    decoder_sys_t *sys = dec->p_sys;
    block_t *held = sys->held;
    int frames = 0;
    if (held == NULL) return;
    sys->held = NULL;
    if (next != NULL && next->i_pts != VLC_TS_INVALID && held->i_pts != VLC_TS_INVALID &&
        next->i_pts > held->i_pts)
        frames = frames_of_time(sys, next->i_pts - held->i_pts);
    decode_block(dec, held, frames);
}

/* Whether `block` comes after the held one within the time a unit may
   last: a discontinuity that only says the pts jumped by more than one
   frame, as after a unit of several frames. */
static bool continues_held(const decoder_sys_t *sys, const block_t *block) {
    const block_t *held = sys->held;
    return held != NULL && held->i_pts != VLC_TS_INVALID && block->i_pts > held->i_pts &&
           frames_of_time(sys, block->i_pts - held->i_pts) > 0;
}

static int Decode(decoder_t *dec, block_t *block) {
    decoder_sys_t *sys = dec->p_sys;

    if (block == NULL) { /* drain */
        decode_held(dec, NULL);
        return VLCDEC_SUCCESS;
    }
    if ((block->i_flags & BLOCK_FLAG_DISCONTINUITY) && !continues_held(sys, block)) {
        decode_held(dec, NULL);
        Flush(dec); /* a new stream, or one played again */
    }
    decode_held(dec, block);
    if (block->i_pts != VLC_TS_INVALID) {
        sys->held = block;
        return VLCDEC_SUCCESS;
    }
    decode_block(dec, block, 0);
    return VLCDEC_SUCCESS;
}

static int Open(vlc_object_t *obj) {
    decoder_t *dec = (decoder_t *)obj;
    decoder_sys_t *sys;
    KQ_BSAC_ConfigDescriptor config;
    KQ_BSAC_StreamInfo info;
    KQ_BSAC_Handle handle = NULL;
    int32_t rc;

    if (dec->fmt_in.i_codec != VLC_CODEC_MP4A) return VLC_EGENERIC;
    if (dec->fmt_in.i_extra <= 0 ||
        kq_asc_object_type(dec->fmt_in.p_extra, (size_t)dec->fmt_in.i_extra) != 22)
        return VLC_EGENERIC;

    config.data = dec->fmt_in.p_extra;
    config.length = dec->fmt_in.i_extra;
    config.reserved = 0;
    rc = KQ_BSAC_decoder_open(&handle, &config, 1);
    if (rc == KQ_BSAC_OK) rc = KQ_BSAC_decoder_get_info(handle, &info, KQ_BSAC_INFO_STREAM);
    if (rc != KQ_BSAC_OK || info.channels < 1 || info.channels > 2) {
        msg_Err(dec, "the decoder refused the ER BSAC configuration (result %d)", (int)rc);
        if (handle != NULL) KQ_BSAC_decoder_close(handle);
        return VLC_EGENERIC;
    }
    sys = malloc(sizeof(*sys));
    if (sys == NULL) {
        KQ_BSAC_decoder_close(handle);
        return VLC_ENOMEM;
    }
    sys->handle = handle;
    sys->rate = info.sampling_rate;
    kq_host_init(&sys->host, handle, info.channels);
    sys->held = NULL;
    sys->ahead = 0;
    dec->p_sys = sys;

    dec->fmt_out.i_codec = VLC_CODEC_S16N;
    dec->fmt_out.audio.i_format = VLC_CODEC_S16N;
    dec->fmt_out.audio.i_rate = (unsigned)info.sampling_rate;
    dec->fmt_out.audio.i_channels = (unsigned)info.channels;
    dec->fmt_out.audio.i_physical_channels =
        info.channels == 1 ? AOUT_CHAN_CENTER : AOUT_CHANS_STEREO;
    dec->fmt_out.audio.i_bitspersample = 16;
    aout_FormatPrepare(&dec->fmt_out.audio);

    date_Init(&sys->end_date, (uint32_t)info.sampling_rate, 1);
    date_Set(&sys->end_date, VLC_TS_INVALID);

    dec->pf_decode = Decode;
    dec->pf_flush = Flush;
    msg_Dbg(dec, "ER BSAC, %d Hz, %d channel(s)", (int)info.sampling_rate, (int)info.channels);
    return VLC_SUCCESS;
}

static void Close(vlc_object_t *obj) {
    decoder_t *dec = (decoder_t *)obj;
    decoder_sys_t *sys = dec->p_sys;
    if (sys->held != NULL) block_Release(sys->held);
    KQ_BSAC_decoder_close(sys->handle);
    free(sys);
}

/* The descriptor's macros read as a block, left as written. */
/* clang-format off */
vlc_module_begin()
    set_shortname("kqbsac")
    set_description("ER BSAC audio decoder (kqbsac)")
    set_category(CAT_INPUT)
    set_subcategory(SUBCAT_INPUT_ACODEC)
    /* faad has 100; it refuses object type 22, and this module takes nothing else */
    set_capability("audio decoder", 110)
    set_callbacks(Open, Close)
vlc_module_end()
