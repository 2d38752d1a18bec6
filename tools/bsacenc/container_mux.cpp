// SPDX-License-Identifier: BSD-2-Clause
// Container muxing (see container_mux.h). The track is declared as MPEG-4
// audio (codec id AAC, object type indication 0x40) with our
// AudioSpecificConfig as the extradata, which is how the container tells a
// player the object type (22) and the configuration.
#include "bsacenc/container_mux.h"

#include <algorithm>
#include <cstring>

#ifdef KQ_HAVE_LIBAVFORMAT
extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}
#endif

namespace kqbsac::bsacenc {

#ifdef KQ_HAVE_LIBAVFORMAT

bool container_output_built() { return true; }

int write_container(const std::string &path, const char *muxer,
                    const kqbsac::writer::EncodedStream &s, int64_t input_samples,
                    std::string *error) {
    // Failures are reported in our own words; the muxer's notes would only
    // repeat them less clearly.
    av_log_set_level(AV_LOG_ERROR);
    AVFormatContext *oc = nullptr;
    if (avformat_alloc_output_context2(&oc, nullptr, muxer, path.c_str()) < 0 || !oc)
        return *error = std::string("this libavformat has no ") + muxer + " muxer", -1;
    const bool mp4_family = std::strcmp(muxer, "matroska") != 0;
    int rc = -1;
    AVStream *st = avformat_new_stream(oc, nullptr);
    AVPacket *pkt = av_packet_alloc();
    AVDictionary *opts = nullptr;
    if (mp4_family) av_dict_set_int(&opts, "movie_timescale", s.sampling_rate, 0);
    if (!st || !pkt) {
        *error = "out of memory";
    } else {
        AVCodecParameters *par = st->codecpar;
        par->codec_type = AVMEDIA_TYPE_AUDIO;
        par->codec_id = AV_CODEC_ID_AAC;
        par->sample_rate = s.sampling_rate;
        av_channel_layout_default(&par->ch_layout, s.channels);
        par->frame_size = 1024;
        par->extradata =
            static_cast<uint8_t *>(av_mallocz(s.asc.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (par->extradata) {
            std::copy(s.asc.begin(), s.asc.end(), par->extradata);
            par->extradata_size = static_cast<int>(s.asc.size());
        }
        st->time_base = AVRational{1, s.sampling_rate};
        if (!par->extradata) {
            *error = "out of memory";
        } else if (avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) {
            *error = "cannot create the output file";
        } else if (avformat_write_header(oc, &opts) < 0) {
            *error = std::string("the ") + muxer + " muxer refused the stream";
        } else {
            rc = 0;
            const AVRational samples{1, s.sampling_rate};
            // Frame f holds input samples 1024 (f - 1) to 1024 f: the first
            // is the lead-in, and the last ends at the input's length.
            const int64_t lead = mp4_family ? 1024 : 0;
            const int64_t count = static_cast<int64_t>(s.frames.size());
            for (int64_t f = 0; f < count; ++f) {
                const auto &frame = s.frames[static_cast<size_t>(f)];
                if (av_new_packet(pkt, static_cast<int>(frame.size())) < 0) {
                    rc = -1;
                    *error = "out of memory";
                    break;
                }
                std::copy(frame.begin(), frame.end(), pkt->data);
                const int64_t start = 1024 * f - lead;
                int64_t length = 1024;
                if (mp4_family && f == count - 1)
                    length = std::clamp<int64_t>(input_samples - start, 1, 1024);
                pkt->stream_index = st->index;
                pkt->pts = pkt->dts = av_rescale_q(start, samples, st->time_base);
                pkt->duration = av_rescale_q(length, samples, st->time_base);
                pkt->flags |= AV_PKT_FLAG_KEY;
                // Matroska keeps the lead-in, but says how much of the last
                // frame is padding (its DiscardPadding).
                const int64_t padding = 1024 * count - 1024 - input_samples;
                if (!mp4_family && f == count - 1 && padding > 0 && padding < 1024) {
                    uint8_t *side = av_packet_new_side_data(pkt, AV_PKT_DATA_SKIP_SAMPLES, 10);
                    if (side == nullptr) {
                        rc = -1;
                        *error = "out of memory";
                        break;
                    }
                    std::memset(side, 0, 10);
                    for (int b = 0; b < 4; ++b)
                        side[4 + b] = static_cast<uint8_t>(padding >> (8 * b));
                }
                if (av_interleaved_write_frame(oc, pkt) < 0) {
                    rc = -1;
                    *error = "writing a frame failed";
                    break;
                }
            }
            if (av_write_trailer(oc) < 0 && rc == 0) {
                rc = -1;
                *error = "finishing the file failed";
            }
        }
        if (oc->pb && avio_closep(&oc->pb) < 0 && rc == 0) {
            rc = -1;
            *error = "finishing the file failed";
        }
    }
    av_dict_free(&opts);
    av_packet_free(&pkt);
    avformat_free_context(oc);
    return rc;
}

#else

bool container_output_built() { return false; }

int write_container(const std::string &, const char *, const kqbsac::writer::EncodedStream &,
                    int64_t, std::string *error) {
    *error =
        "container output needs libavformat, which this build does not have; write a raw "
        "stream (.bsac)";
    return -1;
}

#endif

}  // namespace kqbsac::bsacenc
