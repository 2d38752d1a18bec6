// SPDX-License-Identifier: BSD-2-Clause
// MP4 muxing (see mp4_mux.h). The track is declared as MPEG-4 audio (codec
// id AAC, object type indication 0x40) with our AudioSpecificConfig as the
// extradata, which is how the container tells a player the object type (22)
// and the configuration.
#include "mp4_mux.h"

#ifdef KQ_HAVE_LIBAVFORMAT
extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}
#endif

#ifdef KQ_HAVE_LIBAVFORMAT

// Copies already encoded frames into a container, one packet per frame, without re-encoding. The
// stream parameters are filled in first, because the header is built from them; the packets and
// then the trailer follow. Failures set *error and leave rc at -1, and once the packet is
// allocated every path meets at the shared cleanup.
int write_mp4(const std::string &path, const kqbsac::writer::EncodedStream &s, std::string *error) {
    AVFormatContext *oc = nullptr;
    if (avformat_alloc_output_context2(&oc, nullptr, nullptr, path.c_str()) < 0 || !oc) {
        // The first call picks the container from the file name's extension; a name libavformat
        // doesn't recognise falls back to MP4 here.
        if (avformat_alloc_output_context2(&oc, nullptr, "mp4", path.c_str()) < 0 || !oc)
            return *error = "no MP4 muxer", -1;
    }
    int rc = -1;
    AVStream *st = avformat_new_stream(oc, nullptr);
    AVPacket *pkt = av_packet_alloc();
    if (!st || !pkt) {
        *error = "out of memory";
    } else {
        AVCodecParameters *par = st->codecpar;
        par->codec_type = AVMEDIA_TYPE_AUDIO;
        par->codec_id = AV_CODEC_ID_AAC;
        par->sample_rate = s.sampling_rate;
        av_channel_layout_default(&par->ch_layout, s.channels);
        par->frame_size = 1024;
        // Must come from libavutil's allocator, since the context frees it along with the stream.
        // The zeroed padding is there for parsers that read past the end, and extradata_size
        // leaves it out.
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
            *error = "cannot create output file";
        } else if (avformat_write_header(oc, nullptr) < 0) {
            *error = "the muxer refused the stream";
        } else {
            rc = 0;
            int64_t t = 0;
            for (const auto &f : s.frames) {
                if (av_new_packet(pkt, static_cast<int>(f.size())) < 0) {
                    rc = -1;
                    *error = "out of memory";
                    break;
                }
                std::copy(f.begin(), f.end(), pkt->data);
                pkt->stream_index = st->index;
                // t counts PCM samples (0, 1024, 2048, ...). Writing the header may change
                // st->time_base, so times are rescaled rather than assumed to be in samples.
                pkt->pts = pkt->dts =
                    av_rescale_q(t, AVRational{1, s.sampling_rate}, st->time_base);
                pkt->duration = av_rescale_q(1024, AVRational{1, s.sampling_rate}, st->time_base);
                pkt->flags |= AV_PKT_FLAG_KEY;
                t += 1024;
                // Takes over the packet's data and leaves pkt blank, so the next pass can fill it
                // again.
                if (av_interleaved_write_frame(oc, pkt) < 0) {
                    rc = -1;
                    *error = "writing a frame failed";
                    break;
                }
            }
            // Also runs after a failed frame; the rc test then keeps the first error.
            if (av_write_trailer(oc) < 0 && rc == 0) {
                rc = -1;
                *error = "finishing the file failed";
            }
        }
        // Freeing the context does not close the file, so this comes first.
        if (oc->pb) avio_closep(&oc->pb);
    }
    av_packet_free(&pkt);
    avformat_free_context(oc);
    return rc;
}

#else

int write_mp4(const std::string &, const kqbsac::writer::EncodedStream &, std::string *error) {
    *error =
        "MP4 output needs libavformat, which this build does not have; write a raw stream (.bsac)";
    return -1;
}

#endif
