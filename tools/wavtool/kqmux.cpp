// SPDX-License-Identifier: BSD-2-Clause
// kqmux: the tool tests' own container writer and reader, through
// libavformat, for files no encoder writes: any edit (start and length),
// empty packets, packets left out (timestamp gaps).
//   kqmux mux IN.bsac OUT --asc HEX [--format NAME] [--start S] [--edit N]
//             [--empty K,...] [--drop K,...] [--jump K,S] [--skip K,START,END]
//             [--join K,N] [--unit K,FILE]
//     muxes a raw frame stream, one packet per frame. Packet k starts at
//     1024 k - S samples, which the MP4 muxer writes as an edit starting at
//     media time S; --edit then sets the edit's length to N samples (the
//     file is patched, so the edit may end anywhere, also before the last
//     packets). --empty writes packet k with no bytes, --drop leaves
//     packet k out, --jump moves packet K and those after it S samples
//     later, --skip gives packet K the side data that tells a decoder to
//     drop START samples at its start and END at its end (NUT keeps it).
//     --join puts frames K to K+N-1 into packet K, which lasts N frames;
//     --unit makes packet K's bytes those of FILE (any bytes: a damaged
//     access unit), lasting one frame.
//   kqmux tdmb IN.bsac OUT.ts --asc HEX [--h264 FILE] [--sl FORM]
//             [--damage KIND[@UNIT[,VALUE]]]...
//     muxes a raw frame stream as a T-DMB transport stream (the TS writer's
//     standard form), with an H.264 video stream from an Annex B file
//     (ObjectDescriptorUpdate with both ES_Descriptors) and SL headers of
//     FORM (empty, flags, start_only, flags_cts), then does each damage
//     of the writer's table to it in order (kqmux damage lists them);
//     prints the number of video access units muxed.
//   kqmux damage
//     lists the damage kinds.
//   kqmux probe FILE
//     prints what libavformat reports: the demuxer's name, and of the first
//     audio stream its duration in samples, the samples the first packet says to skip, the
//     packets delivered and how many are flagged to be discarded, and the
//     sizes of empty packets.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "common/av_track.h"
#include "common/decode_unit.h"
#include "writer/annexb.h"
#include "writer/ts_damage.h"
#include "writer/ts_writer.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/mem.h>
}

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: kqmux mux IN.bsac OUT --asc HEX [--format NAME] [--start S] "
                 "[--edit N] [--empty K,...] [--drop K,...] [--jump K,S] [--skip K,START,END]\n"
                 "                 [--join K,N] [--unit K,FILE]\n"
                 "       kqmux tdmb IN.bsac OUT.ts --asc HEX [--h264 FILE] [--sl FORM] "
                 "[--damage KIND[@UNIT[,VALUE]]]...\n"
                 "       kqmux damage\n"
                 "       kqmux probe FILE\n");
    return 2;
}

std::set<long> parse_list(const char *s) {
    std::set<long> out;
    while (*s) {
        char *end = nullptr;
        out.insert(std::strtol(s, &end, 10));
        s = *end == ',' ? end + 1 : end;
        if (end == s && *s) break;
    }
    return out;
}

// Hex digits in pairs, after an optional 0x; empty (refused) otherwise.
std::vector<uint8_t> parse_hex(const std::string &text) {
    std::vector<uint8_t> out;
    std::string h = text.rfind("0x", 0) == 0 ? text.substr(2) : text;
    if (h.size() % 2 != 0 || h.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return out;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::strtoul(h.substr(i, 2).c_str(), nullptr, 16)));
    return out;
}

// The sampling rate and channels an AudioSpecificConfig announces
// (object type, then the 4-bit rate index, then the 4-bit channel code).
void asc_params(const std::vector<uint8_t> &asc, int &rate, int &channels) {
    static const int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                 22050, 16000, 12000, 11025, 8000,  7350};
    const int index = ((asc[0] & 7) << 1) | (asc[1] >> 7);
    rate = index < 13 ? kRates[index] : 48000;
    channels = (asc[1] >> 3) & 15;
}

uint32_t be32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

void put_be32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// The rest of an open file.
std::vector<uint8_t> read_all(FILE *f) {
    std::vector<uint8_t> all;
    uint8_t buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) all.insert(all.end(), buf, buf + n);
    return all;
}

// Sets the segment duration of the file's first edit that plays media (a
// version-0 edit list, as the MP4 muxer writes it for such a file).
int patch_edit(const char *path, uint32_t duration) {
    FILE *f = std::fopen(path, "r+b");
    if (!f) return std::perror(path), 1;
    std::vector<uint8_t> all = read_all(f);
    for (size_t i = 0; i + 12 <= all.size(); ++i) {
        if (std::memcmp(all.data() + i, "elst", 4) != 0 || all[i + 4] != 0) continue;
        const uint32_t entries = be32(all.data() + i + 8);
        for (uint32_t e = 0; e < entries && i + 24 + 12 * e <= all.size(); ++e) {
            uint8_t *entry = all.data() + i + 12 + 12 * e;
            if (be32(entry + 4) == 0xFFFFFFFFu) continue;  // an empty edit
            put_be32(entry, duration);
            std::fseek(f, static_cast<long>(entry - all.data()), SEEK_SET);
            std::fwrite(entry, 1, 4, f);
            std::fclose(f);
            return 0;
        }
    }
    std::fclose(f);
    return std::fprintf(stderr, "kqmux: %s has no edit to patch\n", path), 1;
}

// The frames of a raw stream file, by their frame_length.
bool read_frames(const char *path, std::vector<std::vector<uint8_t>> &frames) {
    FILE *f = std::fopen(path, "rb");
    if (!f) return std::perror(path), false;
    const std::vector<uint8_t> all = read_all(f);
    std::fclose(f);
    for (size_t off = 0; off + 2 <= all.size();) {
        const size_t len = kq_frame_length(all.data() + off);
        if (len < 2 || off + len > all.size()) break;
        frames.emplace_back(all.begin() + static_cast<long>(off),
                            all.begin() + static_cast<long>(off + len));
        off += len;
    }
    return true;
}

int tdmb(int argc, char **argv) {
    using namespace kqbsac::writer;
    if (argc < 4) return usage();
    const char *in_path = argv[2];
    const char *out_path = argv[3];
    std::vector<uint8_t> asc;
    std::vector<std::vector<uint8_t>> video;
    TsOptions o;
    std::vector<std::string> damage;
    for (int i = 4; i + 1 < argc; i += 2) {
        const std::string opt = argv[i], value = argv[i + 1];
        if (opt == "--asc") {
            asc = parse_hex(value);
        } else if (opt == "--h264") {
            FILE *f = std::fopen(value.c_str(), "rb");
            if (!f) return std::perror(value.c_str()), 1;
            video = h264_access_units(read_all(f));
            std::fclose(f);
            if (video.empty())
                return std::fprintf(stderr, "kqmux: %s holds no H.264 access unit\n", argv[i + 1]),
                       1;
            o.h264 = &video;
        } else if (opt == "--sl") {
            const char *forms[] = {"empty", "flags", "start_only", "flags_cts"};
            int found = -1;
            for (int k = 0; k < 4; ++k)
                if (value == forms[k]) found = k;
            if (found < 0) return usage();
            o.sl = static_cast<TsSlHeader>(found);
        } else if (opt == "--damage") {
            damage.push_back(value);
        } else {
            return usage();
        }
    }
    if (asc.size() < 2) return usage();
    std::vector<std::vector<uint8_t>> frames;
    if (!read_frames(in_path, frames)) return 1;
    int rate = 0, channels = 0;
    asc_params(asc, rate, channels);
    std::vector<uint8_t> ts = make_tdmb_ts(asc, frames, rate, o);
    if (ts.empty()) return std::fprintf(stderr, "kqmux: the stream cannot be muxed\n"), 1;
    for (const std::string &d : damage) {
        // KIND[@UNIT[,VALUE]]
        const size_t at = d.find('@');
        const std::string kind = d.substr(0, at);
        unsigned long unit = 0;
        double value = 0;
        std::string error;
        if (at != std::string::npos) {
            // UNIT: digits only; VALUE: a number, to the end.
            const char *u = d.c_str() + at + 1;
            char *end = nullptr;
            errno = 0;
            if (*u >= '0' && *u <= '9') unit = std::strtoul(u, &end, 10);
            if (end == nullptr || errno != 0 || (*end != '\0' && *end != ','))
                error = "UNIT must be an access unit's index, from 0";
            else if (*end == ',') {
                const char *v = end + 1;
                value = std::strtod(v, &end);
                if (end == v || *end != '\0' || !std::isfinite(value)) error = "VALUE is no number";
            }
        }
        if (error.empty() && !ts_damage(ts, kind, unit, value, o.audio_pid, &error) &&
            error.empty())
            error = "the stream has no place for it";
        if (!error.empty())
            return std::fprintf(stderr, "kqmux: --damage %s: %s\n", d.c_str(), error.c_str()), 1;
    }
    FILE *f = std::fopen(out_path, "wb");
    if (!f) return std::perror(out_path), 1;
    const bool ok = std::fwrite(ts.data(), 1, ts.size(), f) == ts.size();
    if (std::fclose(f) != 0 || !ok) return std::perror(out_path), 1;
    if (o.h264 != nullptr) std::printf("video access units: %zu\n", video.size());
    return 0;
}

int list_damage() {
    int width = 0;
    for (const auto &k : kqbsac::writer::ts_damage_kinds())
        width = std::max(width, static_cast<int>(std::strlen(k.name)));
    for (const auto &k : kqbsac::writer::ts_damage_kinds())
        std::printf("%-*s %s\n", width, k.name, k.what);
    return 0;
}

int mux(int argc, char **argv) {
    if (argc < 4) return usage();
    const char *in_path = argv[2];
    const char *out_path = argv[3];
    std::vector<uint8_t> asc;
    const char *format = nullptr;
    long start = 0, edit = -1, jump_at = -1, jump_by = 0;
    long skip_at = -1, skip_start = 0, skip_end = 0;
    long join_at = -1, join_count = 1, unit_at = -1;
    std::string unit_path;
    std::set<long> empty, drop;
    for (int i = 4; i + 1 < argc; i += 2) {
        const std::string o = argv[i];
        if (o == "--asc")
            asc = parse_hex(argv[i + 1]);
        else if (o == "--format")
            format = argv[i + 1];
        else if (o == "--start")
            start = std::atol(argv[i + 1]);
        else if (o == "--edit")
            edit = std::atol(argv[i + 1]);
        else if (o == "--empty")
            empty = parse_list(argv[i + 1]);
        else if (o == "--drop")
            drop = parse_list(argv[i + 1]);
        else if (o == "--skip")
            std::sscanf(argv[i + 1], "%ld,%ld,%ld", &skip_at, &skip_start, &skip_end);
        else if (o == "--jump")
            std::sscanf(argv[i + 1], "%ld,%ld", &jump_at, &jump_by);
        else if (o == "--join")
            std::sscanf(argv[i + 1], "%ld,%ld", &join_at, &join_count);
        else if (o == "--unit" && std::strchr(argv[i + 1], ',') != nullptr) {
            unit_at = std::atol(argv[i + 1]);
            unit_path = std::strchr(argv[i + 1], ',') + 1;
        } else
            return usage();
    }
    if (asc.size() < 2) return usage();
    std::vector<std::vector<uint8_t>> frames;
    if (!read_frames(in_path, frames)) return 1;
    if (unit_at >= 0 && unit_at < static_cast<long>(frames.size())) {
        FILE *f = std::fopen(unit_path.c_str(), "rb");
        if (!f) return std::perror(unit_path.c_str()), 1;
        frames[static_cast<size_t>(unit_at)] = read_all(f);
        std::fclose(f);
    }
    // Frames 1 to N-1 of a joined packet join frame 0's.
    std::vector<long> lasts(frames.size(), 1);
    if (join_at >= 0 && join_count > 1 &&
        join_at + join_count <= static_cast<long>(frames.size())) {
        for (long j = 1; j < join_count; ++j) {
            std::vector<uint8_t> &into = frames[static_cast<size_t>(join_at)];
            std::vector<uint8_t> &from = frames[static_cast<size_t>(join_at + j)];
            into.insert(into.end(), from.begin(), from.end());
            drop.insert(join_at + j);
        }
        lasts[static_cast<size_t>(join_at)] = join_count;
    }
    int rate = 0, channels = 0;
    asc_params(asc, rate, channels);
    AVFormatContext *oc = nullptr;
    if (avformat_alloc_output_context2(&oc, nullptr, format, out_path) < 0 || !oc)
        return std::fprintf(stderr, "kqmux: no muxer for %s\n", out_path), 1;
    oc->flags |= AVFMT_FLAG_BITEXACT;  // the same file on every run
    AVStream *st = avformat_new_stream(oc, nullptr);
    if (!st || !kq_av_declare_track(st, asc, rate, channels))
        return std::fprintf(stderr, "kqmux: out of memory\n"), 1;
    AVDictionary *opts = nullptr;
    if (std::strcmp(oc->oformat->name, "matroska") != 0)
        av_dict_set_int(&opts, "movie_timescale", rate, 0);
    if (avio_open(&oc->pb, out_path, AVIO_FLAG_WRITE) < 0 || avformat_write_header(oc, &opts) < 0)
        return std::fprintf(stderr, "kqmux: cannot start %s\n", out_path), 1;
    av_dict_free(&opts);
    AVPacket *pkt = av_packet_alloc();
    const long count = static_cast<long>(frames.size());
    for (long k = 0; k < count; ++k) {
        if (drop.count(k)) continue;
        const bool is_empty = empty.count(k) != 0;
        const std::vector<uint8_t> &fr = frames[static_cast<size_t>(k)];
        if (av_new_packet(pkt, is_empty ? 0 : static_cast<int>(fr.size())) < 0) return 1;
        if (!is_empty) std::memcpy(pkt->data, fr.data(), fr.size());
        pkt->stream_index = 0;
        // The muxer may have chosen its own time base (Matroska: ms).
        const AVRational samples{1, rate};
        const long moved = jump_at >= 0 && k >= jump_at ? jump_by : 0;
        pkt->pts = pkt->dts = av_rescale_q(1024 * k - start + moved, samples, st->time_base);
        pkt->duration = av_rescale_q(1024 * lasts[static_cast<size_t>(k)], samples, st->time_base);
        pkt->flags |= AV_PKT_FLAG_KEY;
        if (k == skip_at) {
            uint8_t *side = av_packet_new_side_data(pkt, AV_PKT_DATA_SKIP_SAMPLES, 10);
            if (side == nullptr) return 1;
            AV_WL32(side, static_cast<uint32_t>(skip_start));
            AV_WL32(side + 4, static_cast<uint32_t>(skip_end));
        }
        if (av_write_frame(oc, pkt) < 0)
            return std::fprintf(stderr, "kqmux: packet %ld refused\n", k), 1;
        av_packet_unref(pkt);
    }
    av_write_trailer(oc);
    avio_closep(&oc->pb);
    av_packet_free(&pkt);
    avformat_free_context(oc);
    return edit >= 0 ? patch_edit(out_path, static_cast<uint32_t>(edit)) : 0;
}

int probe(const char *path) {
    av_log_set_level(AV_LOG_QUIET);
    AVFormatContext *ic = nullptr;
    if (avformat_open_input(&ic, path, nullptr, nullptr) < 0)
        return std::fprintf(stderr, "kqmux: cannot open %s\n", path), 1;
    const AVStream *st = ic->streams[0];
    const int rate = st->codecpar->sample_rate;
    long long duration = -1;
    if (st->duration != AV_NOPTS_VALUE)
        duration = av_rescale_q(st->duration, st->time_base, AVRational{1, rate});
    AVPacket *pkt = av_packet_alloc();
    long packets = 0, discard = 0, skip = -1, empties = 0, skip_end = 0;
    while (av_read_frame(ic, pkt) >= 0) {
        if (pkt->stream_index == 0) {
            size_t size = 0;
            const uint8_t *side = av_packet_get_side_data(pkt, AV_PKT_DATA_SKIP_SAMPLES, &size);
            if (packets == 0 && side != nullptr && size >= 4) skip = AV_RL32(side);
            if (side != nullptr && size >= 8 && AV_RL32(side + 4) != 0)
                skip_end = AV_RL32(side + 4);
            if (pkt->flags & AV_PKT_FLAG_DISCARD) ++discard;
            if (pkt->size == 0) ++empties;
            ++packets;
        }
        av_packet_unref(pkt);
    }
    std::printf("format=%s duration=%lld skip=%ld packets=%ld discard=%ld empty=%ld skip_end=%ld\n",
                ic->iformat->name, duration, skip, packets, discard, empties, skip_end);
    av_packet_free(&pkt);
    avformat_close_input(&ic);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc >= 2 && std::strcmp(argv[1], "mux") == 0) return mux(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "tdmb") == 0) return tdmb(argc, argv);
    if (argc == 2 && std::strcmp(argv[1], "damage") == 0) return list_damage();
    if (argc == 3 && std::strcmp(argv[1], "probe") == 0) return probe(argv[2]);
    return usage();
}
