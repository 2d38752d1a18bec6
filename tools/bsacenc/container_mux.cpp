// SPDX-License-Identifier: BSD-2-Clause
// Container muxing (see container_mux.h). The track is declared as MPEG-4
// audio (codec id AAC, object type indication 0x40) with our
// AudioSpecificConfig as the extradata, which is how the container tells a
// player the object type (22) and the configuration.
#include "bsacenc/container_mux.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#ifdef KQ_HAVE_LIBAVFORMAT
#include "common/av_track.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}
#endif

namespace kqbsac::bsacenc {

#ifdef KQ_HAVE_LIBAVFORMAT

struct ContainerMux {
    AVFormatContext *oc = nullptr;
    AVStream *st = nullptr;
    AVPacket *pkt = nullptr;
    bool mp4_family = false;
    int32_t sampling_rate = 0;
    int64_t frames = 0;  // frames handed to the muxer, the held one included
    std::vector<uint8_t> held;
    bool have_held = false;
};

namespace {

// The muxer's failure in the system's words ("No space left on device").
std::string av_reason(int err) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buf, sizeof buf);
    return buf;
}

// Hands the held frame to the muxer, as the last one when input_samples
// is given (>= 0).
bool write_held(ContainerMux *m, int64_t input_samples, std::string *error) {
    if (!m->have_held) return true;
    AVPacket *pkt = m->pkt;
    if (av_new_packet(pkt, static_cast<int>(m->held.size())) < 0)
        return *error = "out of memory", false;
    std::copy(m->held.begin(), m->held.end(), pkt->data);
    // Frame f holds input samples 1024 (f - 1) to 1024 f: the first is the
    // lead-in, and the last ends at the input's length.
    const int64_t f = m->frames - 1;
    const int64_t lead = m->mp4_family ? 1024 : 0;
    const int64_t start = 1024 * f - lead;
    int64_t length = 1024;
    const bool last = input_samples >= 0;
    if (m->mp4_family && last) length = std::clamp<int64_t>(input_samples - start, 1, 1024);
    const AVRational samples{1, m->sampling_rate};
    pkt->stream_index = m->st->index;
    pkt->pts = pkt->dts = av_rescale_q(start, samples, m->st->time_base);
    pkt->duration = av_rescale_q(length, samples, m->st->time_base);
    pkt->flags |= AV_PKT_FLAG_KEY;
    // Matroska keeps the lead-in, but says how much of the last frame is
    // padding (its DiscardPadding).
    const int64_t padding = last ? 1024 * m->frames - 1024 - input_samples : 0;
    if (!m->mp4_family && padding > 0 && padding < 1024) {
        uint8_t *side = av_packet_new_side_data(pkt, AV_PKT_DATA_SKIP_SAMPLES, 10);
        if (side == nullptr) return *error = "out of memory", false;
        std::memset(side, 0, 10);
        for (int b = 0; b < 4; ++b) side[4 + b] = static_cast<uint8_t>(padding >> (8 * b));
    }
    m->have_held = false;
    const int err = av_interleaved_write_frame(m->oc, pkt);
    if (err < 0) return *error = av_reason(err), false;
    return true;
}

}  // namespace

bool container_output_built() { return true; }

ContainerMux *container_begin(const std::string &path, const char *muxer,
                              const std::vector<uint8_t> &asc, int32_t sampling_rate,
                              int32_t channels, std::string *error) {
    // Failures are reported in our own words; the muxer's notes would only
    // repeat them less clearly.
    av_log_set_level(AV_LOG_QUIET);
    auto *m = new ContainerMux;
    m->sampling_rate = sampling_rate;
    m->mp4_family = std::strcmp(muxer, "matroska") != 0;
    if (avformat_alloc_output_context2(&m->oc, nullptr, muxer, path.c_str()) < 0 || !m->oc) {
        *error = std::string("this libavformat cannot write ") + muxer;
        container_free(m);
        return nullptr;
    }
    m->st = avformat_new_stream(m->oc, nullptr);
    m->pkt = av_packet_alloc();
    if (!m->st || !m->pkt) {
        *error = "out of memory";
        container_free(m);
        return nullptr;
    }
    if (!kq_av_declare_track(m->st, asc, sampling_rate, channels)) {
        *error = "out of memory";
        container_free(m);
        return nullptr;
    }
    AVDictionary *opts = nullptr;
    if (m->mp4_family) {
        av_dict_set_int(&opts, "movie_timescale", sampling_rate, 0);
        // The index in front needs a file that can be read back.
        struct stat st {};
        if (stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode))
            av_dict_set(&opts, "movflags", "+faststart", 0);
    }
    int err = avio_open(&m->oc->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (err >= 0) err = avformat_write_header(m->oc, &opts);
    av_dict_free(&opts);
    if (err < 0) {
        *error = av_reason(err);
        container_free(m);
        return nullptr;
    }
    return m;
}

bool container_frame(ContainerMux *m, const std::vector<uint8_t> &frame, std::string *error) {
    if (!write_held(m, -1, error)) return false;
    m->held = frame;
    m->have_held = true;
    ++m->frames;
    return true;
}

bool container_finish(ContainerMux *m, int64_t input_samples, std::string *error) {
    if (!write_held(m, input_samples, error)) return false;
    int err = av_write_trailer(m->oc);
    const int closed = avio_closep(&m->oc->pb);
    if (err >= 0) err = closed;
    if (err < 0) return *error = av_reason(err), false;
    return true;
}

void container_free(ContainerMux *m) {
    if (m == nullptr) return;
    if (m->oc != nullptr && m->oc->pb != nullptr) avio_closep(&m->oc->pb);
    av_packet_free(&m->pkt);
    avformat_free_context(m->oc);
    delete m;
}

#else

struct ContainerMux {};

bool container_output_built() { return false; }

ContainerMux *container_begin(const std::string &, const char *, const std::vector<uint8_t> &,
                              int32_t, int32_t, std::string *error) {
    *error =
        "container output needs libavformat, which this build does not have; write a raw "
        "stream (.bsac) or a transport stream (.ts)";
    return nullptr;
}
bool container_frame(ContainerMux *, const std::vector<uint8_t> &, std::string *) { return false; }
bool container_finish(ContainerMux *, int64_t, std::string *) { return false; }
void container_free(ContainerMux *) {}

#endif

}  // namespace kqbsac::bsacenc
