// SPDX-License-Identifier: BSD-2-Clause
// T-DMB transport-stream input: the file is read in chunks and pushed into
// the reader; opening reads until the PMTs and the object descriptors of
// the SL streams are known (the SL packets seen until then are kept), then
// chooses the stream. The duration comes from the PES time stamps of the
// file's first and last audio packets.
#include "bsacdec/ts_input.h"

#include "bsacdec/input_probe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bsacdec/stream_select.h"
#include "ts/ts_demux.h"

namespace kqbsac::bsacdec {

using ts::SlConfig;
using ts::TsDemux;
using ts::TsStream;
using ts::TsUnit;

struct TsInput {
    FILE *file = nullptr;
    bool own_file = false;
    TsDemux demux;
    std::vector<uint8_t> chunk;
    bool at_end = false;
    bool finished = false;
    bool reported = false;
    int64_t first_pts = ts::kNoPts;
    TsUnit current;
};

namespace {

constexpr size_t kChunk = 64 * 1024;
constexpr size_t kHead = 4096;                  // bytes looked at to tell a transport stream
constexpr uint64_t kPmtSearch = 64u << 20;      // bytes to find the PMTs in
constexpr uint64_t kOdSearch = 80u << 20;       // ... and the object descriptors
constexpr long kTailBytes = 256 * 1024;         // searched for the last time stamp
constexpr int64_t kPtsWrap = int64_t{1} << 33;  // 33-bit time stamps

// Reads and pushes one chunk; false at the end or on a read error.
bool pump(TsInput &in, std::string &error) {
    if (in.at_end) return false;
    in.chunk.resize(kChunk);
    const size_t n = std::fread(in.chunk.data(), 1, kChunk, in.file);
    if (n > 0) ts::ts_push(in.demux, in.chunk.data(), n);
    if (n < kChunk) {
        in.at_end = true;
        if (std::ferror(in.file)) {
            error = std::string("cannot read: ") + std::strerror(errno);
            return false;
        }
    }
    return n > 0;
}

void close_file(TsInput &in) {
    if (in.own_file && in.file != nullptr) std::fclose(in.file);
    in.file = nullptr;
}

std::string damage_text(const TsDemux &d) {
    std::string t = "the transport stream is damaged: " + d.first_problem;
    if (d.problems > 1) t += "; " + std::to_string(d.problems) + " problems in all";
    if (d.lost_units > 0)
        t += "; " + std::to_string(d.lost_units) +
             (d.lost_units == 1 ? " access unit was" : " access units were") + " left out";
    return t;
}

// The PTS of the last audio PES near the end of a seekable file.
int64_t last_pts(FILE *f, uint16_t pid, const SlConfig &sl) {
    const long here = std::ftell(f);
    if (here < 0 || std::fseek(f, 0, SEEK_END) != 0) return -1;
    const long size = std::ftell(f);
    const long from = size > kTailBytes ? size - kTailBytes : 0;
    std::vector<uint8_t> tail(static_cast<size_t>(size - from));
    int64_t pts = -1;
    if (std::fseek(f, from, SEEK_SET) == 0 &&
        std::fread(tail.data(), 1, tail.size(), f) == tail.size())
        pts = ts::ts_last_pts(tail.data(), tail.size(), pid, sl);
    std::clearerr(f);
    if (std::fseek(f, here, SEEK_SET) != 0) return -1;
    return pts;
}

// Whether the `got` bytes read from the start hold transport packets (of
// any of the packet sizes, also from the middle of one).
bool starts_in_sync(const uint8_t *head, size_t got) {
    size_t offset = 0, packet_size = 0;
    return ts::ts_probe(head, got, offset, packet_size);
}

// Whether standard input, a pipe, starts with the sync bytes of three
// transport packets, without taking anything from it (input_probe.h).
bool pipe_starts_as_ts() {
    uint8_t head[kHead];
    size_t got = 0;
    peek_pipe(head, sizeof head, got, [](const uint8_t *, size_t) { return false; });
    return starts_in_sync(head, got);
}

StreamCandidate candidate(const TsStream &s) {
    StreamCandidate c;
    if (s.have_es) {
        c.audio = s.es.stream_type == 0x05;
        c.mpeg4_audio = s.es.object_type == 0x40;
        c.config = s.es.config;
        return c;
    }
    switch (s.stream_type) {
        case 0x03:
        case 0x04:  // MPEG-1 and MPEG-2 audio
            c.audio = true;
            break;
        case 0x0F:
        case 0x11:  // AAC in ADTS and LATM: no configuration of their own here
            c.audio = c.mpeg4_audio = true;
            break;
        default:
            break;
    }
    return c;
}

}  // namespace

bool ts_open(TsInput *&input, const std::string &path, int wanted_stream, ContainerInfo &info,
             ContainerStatus &status, std::string &error) {
    input = nullptr;
    FILE *f = nullptr;
    // A pipe cannot be given back to libavformat once read from: one that
    // starts as a transport stream is this reader's, whatever its PMT says.
    bool committed = false;
    if (path == "-") {
        if (lseek(fileno(stdin), 0, SEEK_CUR) < 0) {
            if (!pipe_starts_as_ts()) return false;
            committed = true;
        }
        f = stdin;
    } else {
        f = std::fopen(path.c_str(), "rb");
        if (f == nullptr) return false;
    }
    const long start = std::ftell(f);
    uint8_t head[kHead];
    const size_t got = std::fread(head, 1, sizeof head, f);
    const bool sync = starts_in_sync(head, got);
    auto give_back = [&] {
        if (f == stdin)
            std::fseek(f, start, SEEK_SET);
        else
            std::fclose(f);
    };
    if (!sync && !committed) {
        give_back();
        return false;
    }
    auto *in = new TsInput;
    in->file = f;
    in->own_file = f != stdin;
    ts::ts_push(in->demux, head, got);
    if (got < sizeof head) in->at_end = true;
    std::string read_error;
    TsDemux &d = in->demux;
    while (!d.have_pmts && d.offset < kPmtSearch && pump(*in, read_error)) {
    }
    if (!committed && (!d.have_pmts || !d.has_iod)) {
        in->own_file = false;
        give_back();
        delete in;
        return false;
    }
    if (!d.have_pmts) {
        error =
            read_error.empty() ? "a transport stream without a complete PAT and PMT" : read_error;
        status = ContainerStatus::cannot_open;
        ts_close(in);
        return true;
    }
    while (!ts::ts_streams_known(d) && d.offset < kOdSearch && !d.pending_full &&
           pump(*in, read_error)) {
    }
    if (!read_error.empty()) {
        error = read_error;
        status = ContainerStatus::cannot_open;
        ts_close(in);
        return true;
    }

    std::vector<StreamCandidate> candidates;
    for (const TsStream &s : d.streams) candidates.push_back(candidate(s));
    const StreamSelection sel = select_bsac_stream(candidates, wanted_stream);
    if (sel.status != SelectStatus::ok) {
        error = sel.problem;
        for (const TsStream &s : d.streams) {
            if (s.stream_type != 0x12 || s.es_id < 0 || s.have_es) continue;
            error += "; no object descriptor describes the SL stream on PID " + ts::hex_pid(s.pid);
            break;
        }
        if (d.problems > 0) error += "; " + damage_text(d);
        status = sel.status == SelectStatus::no_such_stream ? ContainerStatus::no_such_stream
                                                            : ContainerStatus::no_bsac_stream;
        ts_close(in);
        return true;
    }
    ts::ts_select(d, sel.index);
    const TsStream &chosen = d.streams[static_cast<size_t>(sel.index)];
    info = ContainerInfo{};
    info.format = "mpegts";
    info.stream = sel.index;
    info.stream_count = static_cast<int>(d.streams.size());
    info.asc = chosen.es.config;
    // The first unit gives the start time.
    while (d.units.empty() && d.offset < kOdSearch && pump(*in, read_error)) {
    }
    if (!read_error.empty()) {
        error = read_error;
        status = ContainerStatus::cannot_open;
        ts_close(in);
        return true;
    }
    in->first_pts = d.units.empty() ? ts::kNoPts : d.units.front().pts;
    // Times in 90 kHz ticks from the first unit. The duration from the
    // first and the last PTS (one frame short of the whole) is for the
    // progress bar; no length is declared for trimming.
    info.time_base_num = 1;
    info.time_base_den = 90000;
    struct stat st {};
    if (in->first_pts >= 0 && in->first_pts < kPtsWrap && fstat(fileno(f), &st) == 0 &&
        S_ISREG(st.st_mode)) {
        const int64_t last = last_pts(f, chosen.pid, chosen.es.sl);
        const int64_t span = (last - in->first_pts + kPtsWrap) % kPtsWrap;  // across a wrap
        if (last >= 0 && span > 0) info.duration_seconds = static_cast<double>(span) / 90000.0;
    }
    status = ContainerStatus::ok;
    input = in;
    return true;
}

int ts_read(TsInput *in, ContainerPacket &packet, std::string &error) {
    TsDemux &d = in->demux;
    while (d.units.empty()) {
        if (!in->at_end) {
            std::string read_error;
            if (!pump(*in, read_error) && !read_error.empty()) {
                error = read_error;
                return -1;
            }
            continue;
        }
        if (!in->finished) {
            ts::ts_finish(d);
            in->finished = true;
            continue;
        }
        if (d.problems > 0 && !in->reported) {
            in->reported = true;
            error = damage_text(d);
            return kTsDamaged;
        }
        return 0;
    }
    in->current = std::move(d.units.front());
    d.units.pop_front();
    packet.data = in->current.data.data();
    packet.size = in->current.data.size();
    // Times from the first unit's (the reader unwraps them).
    packet.pts = in->current.pts != ts::kNoPts && in->first_pts != ts::kNoPts
                     ? in->current.pts - in->first_pts
                     : kNoTime;
    packet.new_line = (in->current.flags & ts::kUnitDiscontinuity) != 0;
    packet.lost_before = in->current.lost_before;
    return 1;
}

uint64_t ts_splices(const TsInput *in) { return in->demux.splices; }

void ts_close(TsInput *in) {
    if (in == nullptr) return;
    close_file(*in);
    delete in;
}

}  // namespace kqbsac::bsacdec
