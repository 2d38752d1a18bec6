/* SPDX-License-Identifier: BSD-2-Clause */
/*
 * VLC 3 audio decoder module for ER BSAC (audio object type 22), built on
 * the shared decoder library's public interface.
 *
 * VLC's demuxers label every MPEG-4 audio track "mp4a" and hand over its
 * AudioSpecificConfig as extra data; this module opens only when that
 * configuration announces object type 22, with a priority above faad, so
 * that AAC keeps faad and BSAC comes here. Each block is one access unit;
 * every frame in it becomes 1024 native-endian 16-bit samples per channel
 * (little-endian on every host the library supports), dated from the
 * block's pts with a date_t. A frame the library refuses is replaced by the
 * concealment filler the command-line decoder uses, so the audio keeps its
 * length. Flushes and discontinuities reset the library's decoder.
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
#include "kqbsac.h"

#define FRAME_SAMPLES 1024

struct decoder_sys_t {
    KQ_BSAC_Handle handle;
    int channels;
    size_t frame_bytes;
    date_t end_date;
    bool have_last;
    int16_t last[FRAME_SAMPLES * 2]; /* the last frame output */
};

static void Flush(decoder_t *dec) {
    decoder_sys_t *sys = dec->p_sys;
    KQ_BSAC_decoder_reset(sys->handle);
    sys->have_last = false;
    date_Set(&sys->end_date, VLC_TS_INVALID);
}

static int Decode(decoder_t *dec, block_t *block) {
    decoder_sys_t *sys = dec->p_sys;
    block_t *out;
    size_t produced, capacity;
    int frames, decoded;
    int32_t code;

    if (block == NULL) return VLCDEC_SUCCESS; /* drain: nothing is held back */
    if (block->i_flags & (BLOCK_FLAG_DISCONTINUITY | BLOCK_FLAG_CORRUPTED)) {
        Flush(dec);
        if (block->i_flags & BLOCK_FLAG_CORRUPTED) {
            block_Release(block);
            return VLCDEC_SUCCESS;
        }
    }
    if (block->i_pts != VLC_TS_INVALID && block->i_pts != date_Get(&sys->end_date))
        date_Set(&sys->end_date, block->i_pts);
    if (date_Get(&sys->end_date) == VLC_TS_INVALID) {
        block_Release(block); /* no date to put the samples at yet */
        return VLCDEC_SUCCESS;
    }

    frames = kq_unit_frames(block->p_buffer, block->i_buffer);
    if (decoder_UpdateAudioFormat(dec) != 0 ||
        (out = decoder_NewAudioBuffer(dec, frames * FRAME_SAMPLES)) == NULL) {
        block_Release(block);
        return VLCDEC_SUCCESS;
    }
    capacity = (size_t)frames * sys->frame_bytes;
    produced = kq_decode_unit(sys->handle, block->p_buffer, block->i_buffer, out->p_buffer,
                              capacity, &code);
    block_Release(block);

    decoded = kq_conceal_missing((int16_t *)out->p_buffer, produced, frames, sys->channels,
                                 sys->have_last ? sys->last : NULL);
    if (decoded < frames)
        msg_Warn(dec, "%d of %d frame(s) refused by the decoder (result %d), concealed",
                 frames - decoded, frames, (int)(code != KQ_BSAC_OK ? code : KQ_BSAC_ERR_FRAME));
    memcpy(sys->last, out->p_buffer + (size_t)(frames - 1) * sys->frame_bytes, sys->frame_bytes);
    sys->have_last = true;

    out->i_pts = date_Get(&sys->end_date);
    out->i_length = date_Increment(&sys->end_date, (uint32_t)(frames * FRAME_SAMPLES)) - out->i_pts;
    decoder_QueueAudio(dec, out);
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
    sys->channels = info.channels;
    sys->frame_bytes = (size_t)FRAME_SAMPLES * (size_t)info.channels * 2;
    sys->have_last = false;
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
