// SPDX-License-Identifier: BSD-2-Clause
/*
 * The audio track of a container written through libavformat, shared by
 * bsacenc and kqmux: MPEG-4 audio (codec id AAC) whose extradata is the
 * AudioSpecificConfig, which tells a player the object type and the
 * configuration, with frames of 1024 samples and the sample as time base.
 *
 * C++; header only.
 */
#ifndef KQBSAC_TOOLS_AV_TRACK_H
#define KQBSAC_TOOLS_AV_TRACK_H

#include <stdint.h>

#include <algorithm>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

// Declares st as that track; false when the extradata cannot be allocated.
inline bool kq_av_declare_track(AVStream *st, const std::vector<uint8_t> &asc, int rate,
                                int channels) {
    AVCodecParameters *par = st->codecpar;
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    par->codec_id = AV_CODEC_ID_AAC;
    par->sample_rate = rate;
    av_channel_layout_default(&par->ch_layout, channels);
    par->frame_size = 1024;
    par->extradata = static_cast<uint8_t *>(av_mallocz(asc.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!par->extradata) return false;
    std::copy(asc.begin(), asc.end(), par->extradata);
    par->extradata_size = static_cast<int>(asc.size());
    st->time_base = AVRational{1, rate};
    return true;
}

#endif
