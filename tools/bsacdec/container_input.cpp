// SPDX-License-Identifier: BSD-2-Clause
// Container input through libavformat.
#include "bsacdec/container_input.h"

#include "bsacdec/stream_select.h"

#include "bsacdec/libav.h"

namespace kqbsac::bsacdec {

#ifdef KQ_HAVE_LIBAV

// Opens a media file or standard input through a table of libavformat functions, picks one BSAC
// stream and hands out its packets one at a time. container_open hands over a ContainerInput only
// on full success; container_read then refills the one packet held in it, and container_close
// releases everything. The state also carries the count of corrupt packets, which container_read
// reports once at the end. Without KQ_HAVE_LIBAV the same functions exist, but opening and reading
// always fail.
struct ContainerInput {
    const LibAv *av = nullptr;
    AVFormatContext *format = nullptr;
    AVPacket *packet = nullptr;
    int stream = -1;
    uint64_t corrupt = 0;  // packets libavformat flagged as corrupt
    bool reported = false;
};

namespace {

std::string av_error_text(const LibAv *av, int err) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av->strerror(err, buf, sizeof buf);
    return buf;
}

}  // namespace

bool container_support_built() { return true; }

ContainerStatus container_open(ContainerInput *&input, const std::string &path, int wanted_stream,
                               ContainerInfo &info, std::string &error) {
    // Cleared first, so each failing return leaves a null pointer, which container_close accepts.
    input = nullptr;
    info = ContainerInfo{};
    const LibAv *av = libav(error);
    if (av == nullptr) {
        // The right side is built from the old error text before the assignment replaces it, so
        // the loader's reason survives inside the parentheses.
        error = std::string("container input needs ") + libav_soname() +
                " (FFmpeg's libavformat), which cannot be loaded (" + error +
                "): install it, or decode a raw frame stream with --asc";
        return ContainerStatus::no_support;
    }
    // libavformat's own messages would repeat, less clearly, what we report;
    // the probing below may also try libavcodec's AAC decoder on our
    // configuration, which it refuses noisily.
    av->log_set_level(AV_LOG_QUIET);
    auto *in = new ContainerInput;
    in->av = av;
    const std::string url = path == "-" ? "pipe:0" : path;
    // With a null format, libavformat allocates the context itself and frees it again on failure,
    // so the error path only has to delete the struct.
    int err = av->open_input(&in->format, url.c_str(), nullptr, nullptr);
    if (err < 0) {
        error = "cannot read it as a container (" + av_error_text(av, err) + ")";
        delete in;
        return ContainerStatus::cannot_open;
    }
    // MPEG-TS needs the probing to learn its streams; for the others it is
    // cheap. A failure here is not fatal: what it could not learn, the
    // stream selection below checks for itself.
    av->find_stream_info(in->format, nullptr);

    // One entry per stream, in stream order and with none skipped: the selected index is used
    // below both for the libavformat streams and for this vector.
    std::vector<StreamCandidate> candidates;
    for (unsigned i = 0; i < in->format->nb_streams; ++i) {
        const AVCodecParameters *par = in->format->streams[i]->codecpar;
        StreamCandidate c;
        c.audio = par->codec_type == AVMEDIA_TYPE_AUDIO;
        // MP4 and Matroska announce ER BSAC as MPEG-4 audio, which
        // libavformat calls AAC; a stream of another codec is never ours.
        c.mpeg4_audio = par->codec_id == AV_CODEC_ID_AAC || par->codec_id == AV_CODEC_ID_NONE;
        if (par->extradata != nullptr && par->extradata_size > 0)
            c.config.assign(par->extradata, par->extradata + par->extradata_size);
        candidates.push_back(std::move(c));
    }
    const StreamSelection sel = select_bsac_stream(candidates, wanted_stream);
    if (sel.status != SelectStatus::ok) {
        error = sel.problem;
        av->close_input(&in->format);
        delete in;
        // Any failure other than a missing stream number is reported as no BSAC stream.
        return sel.status == SelectStatus::no_such_stream ? ContainerStatus::no_such_stream
                                                          : ContainerStatus::no_bsac_stream;
    }
    in->stream = sel.index;
    const AVStream *st = in->format->streams[sel.index];
    const double time_base = av_q2d(st->time_base);
    // Lets the demuxer drop the other streams early; container_read still compares the stream
    // index of each packet.
    for (unsigned i = 0; i < in->format->nb_streams; ++i)
        if (static_cast<int>(i) != sel.index) in->format->streams[i]->discard = AVDISCARD_ALL;
    in->packet = av->packet_alloc();
    if (in->packet == nullptr) {
        error = "out of memory";
        av->close_input(&in->format);
        delete in;
        return ContainerStatus::cannot_open;
    }

    info.format = in->format->iformat->name;
    info.stream = sel.index;
    info.stream_count = static_cast<int>(in->format->nb_streams);
    info.asc = candidates[sel.index].config;
    // The stream's own duration wins and counts time base ticks: 480000 ticks of 1/48000 s give 10
    // s. The container's duration is the fallback and counts microseconds, so 10000000 is also 10
    // s. If neither is known, the default of info stays.
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
        info.duration_seconds = static_cast<double>(st->duration) * time_base;
    else if (in->format->duration != AV_NOPTS_VALUE && in->format->duration > 0)
        info.duration_seconds = static_cast<double>(in->format->duration) / AV_TIME_BASE;
    if (st->nb_frames > 0) info.packet_count = st->nb_frames;
    info.time_base_num = st->time_base.num;
    info.time_base_den = st->time_base.den > 0 ? st->time_base.den : 1;
    // Only the stream's duration qualifies here, since the container-wide one is not in time base
    // ticks.
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0) info.duration_ticks = st->duration;
    if (st->codecpar->initial_padding > 0) info.initial_padding = st->codecpar->initial_padding;
    input = in;
    return ContainerStatus::ok;
}

int container_read(ContainerInput *input, ContainerPacket &packet, std::string &error) {
    const LibAv *av = input->av;
    // The previous packet is released only now, because the caller's packet.data points into it:
    // those bytes are valid until the next read or the close.
    av->packet_unref(input->packet);
    for (;;) {
        const int err = av->read_frame(input->format, input->packet);
        if (err == AVERROR_EOF) {
            // Packets the demuxer found damaged were decoded as they are:
            // said once, after the last one.
            if (input->corrupt == 0 || input->reported) return 0;
            // With 3 corrupt packets, the first call at the end returns kInputDamaged and the next
            // one returns 0, so a caller has to read on after that status to reach the plain end.
            input->reported = true;
            error = "the container is damaged: libavformat flagged " +
                    std::to_string(input->corrupt) +
                    (input->corrupt == 1 ? " access unit" : " access units") +
                    " as corrupt (decoded as they are)";
            return kInputDamaged;
        }
        if (err < 0) {
            error = "cannot read the container (" + av_error_text(av, err) + ")";
            return -1;
        }
        if (input->packet->stream_index == input->stream) break;
        av->packet_unref(input->packet);
    }
    // Counted after the stream check, so damage in other streams is not reported.
    if (input->packet->flags & AV_PKT_FLAG_CORRUPT) ++input->corrupt;
    packet.data = input->packet->data;
    packet.size = static_cast<size_t>(input->packet->size);
    packet.pts = input->packet->pts != AV_NOPTS_VALUE ? input->packet->pts : kNoTime;
    packet.duration = input->packet->duration > 0 ? input->packet->duration : 0;
    // Reset on each read, as the caller may pass the same struct again and most packets need not
    // carry skip data.
    packet.skip_start = packet.skip_end = 0;
    size_t side_size = 0;
    const uint8_t *side =
        av->packet_get_side_data(input->packet, AV_PKT_DATA_SKIP_SAMPLES, &side_size);
    // The side data starts with two 32-bit little-endian sample counts, first the start and then
    // the end, hence the minimum of 8 bytes. Bytes 40 08 00 00 in hex read as 0x840, or 2112
    // samples. The casts come before the shifts so that a high top byte cannot overflow a signed
    // int.
    if (side != nullptr && side_size >= 8) {
        auto le32 = [](const uint8_t *p) {
            return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                   static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
        };
        packet.skip_start = le32(side);
        packet.skip_end = le32(side + 4);
    }
    return 1;
}

void container_close(ContainerInput *input) {
    if (input == nullptr) return;
    input->av->packet_free(&input->packet);
    input->av->close_input(&input->format);
    delete input;
}

#else  // built without libavformat

struct ContainerInput {};

bool container_support_built() { return false; }

ContainerStatus container_open(ContainerInput *&input, const std::string &, int,
                               ContainerInfo &info, std::string &error) {
    input = nullptr;
    info = ContainerInfo{};
    error =
        "container input needs libavformat, and this bsacdec was built without it: install "
        "libavformat-dev, libavcodec-dev and libavutil-dev (found through pkg-config) and "
        "rebuild, or decode a raw frame stream with --asc";
    return ContainerStatus::no_support;
}

// Input is ignored, as container_open in this build never yields one.
int container_read(ContainerInput *, ContainerPacket &, std::string &error) {
    error = "no container support";
    return -1;
}

void container_close(ContainerInput *) {}

#endif

}  // namespace kqbsac::bsacdec
