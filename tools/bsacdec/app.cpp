// SPDX-License-Identifier: BSD-2-Clause
// bsacdec as a whole: reads the input (a container through libavformat, or
// a raw frame stream with its configuration), decodes it with the library
// and writes WAV or raw PCM, or prints the stream parameters.
#include "bsacdec/app.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bsacdec/asc.h"
#include "bsacdec/container_input.h"
#include "bsacdec/decode_session.h"
#include "bsacdec/options.h"
#include "bsacdec/pcm_sink.h"
#include "bsacdec/progress.h"
#include "bsacdec/raw_stream.h"
#include "bsacdec/result_names.h"
#include "bsacdec/stream_report.h"
#include "bsacdec/ts_input.h"
#include "kqbsac.h"

namespace kqbsac::bsacdec {
namespace {

constexpr const char *kVersion = "1.0.0";

// One line on standard error: "bsacdec: NAME: problem".
void complain(const std::string &name, const std::string &problem) {
    std::fprintf(stderr, "bsacdec: %s: %s\n", name.c_str(), problem.c_str());
}

std::string display_name(const std::string &path) { return path == "-" ? "standard input" : path; }

// The input, whichever kind it is, as a sequence of access units.
struct Input {
    bool raw = false;
    std::vector<uint8_t> bytes;  // raw: the whole stream
    size_t offset = 0;           // raw: the next frame
    ContainerInput *container = nullptr;
    TsInput *ts = nullptr;  // a T-DMB transport stream, read by our own reader
    ContainerInfo container_info;
};

bool read_all(FILE *f, std::vector<uint8_t> &out) {
    uint8_t buf[1 << 16];
    for (;;) {
        const size_t n = std::fread(buf, 1, sizeof buf, f);
        out.insert(out.end(), buf, buf + n);
        if (n < sizeof buf) return !std::ferror(f);
    }
}

// Checks that a named input exists and can be read, so that a missing file
// gets the system's own words whichever reader comes next.
bool check_readable(const std::string &path, std::string &error) {
    if (path == "-") return true;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        error = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        error = "cannot open: it is a directory";
        return false;
    }
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        error = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    std::fclose(f);
    return true;
}

int open_input(const Options &opts, Input &in, std::string &error) {
    if (!check_readable(opts.input, error)) return kExitInput;
    if (opts.have_asc) {
        in.raw = true;
        FILE *f = opts.input == "-" ? stdin : std::fopen(opts.input.c_str(), "rb");
        bool ok = f != nullptr && read_all(f, in.bytes);
        if (!ok) error = std::string("cannot read: ") + std::strerror(errno);
        if (f != nullptr && f != stdin) std::fclose(f);
        if (!ok) return kExitInput;
        if (in.bytes.empty()) {
            error = "the raw stream is empty";
            return kExitInput;
        }
        return kExitOk;
    }
    ContainerStatus opened;
    if (!ts_open(in.ts, opts.input, opts.stream, in.container_info, opened, error))
        opened = container_open(in.container, opts.input, opts.stream, in.container_info, error);
    switch (opened) {
        case ContainerStatus::ok:
            return kExitOk;
        case ContainerStatus::no_bsac_stream:
            error += std::string(" (") + result_name(KQ_BSAC_ERR_OBJECT_TYPE) + ")";
            return kExitNotBsac;
        case ContainerStatus::no_such_stream:
            return kExitUsage;
        case ContainerStatus::no_support:
            return kExitInput;
        case ContainerStatus::cannot_open:
            error += "; if it is a raw frame stream, give its configuration with --asc";
            return kExitInput;
    }
    return kExitInput;
}

// 1: a unit; 0: the end; -1: a read error (error set).
int next_unit(Input &in, const uint8_t *&data, size_t &size, std::string &error) {
    if (in.raw) {
        const RawFrame f = next_raw_frame(in.bytes.data(), in.bytes.size(), in.offset);
        if (f.kind == RawFrameKind::end) return 0;
        data = in.bytes.data() + f.offset;
        size = f.size;
        in.offset = f.offset + f.size;
        return 1;
    }
    ContainerPacket p;
    const int r =
        in.ts != nullptr ? ts_read(in.ts, p, error) : container_read(in.container, p, error);
    if (r == 1) {
        data = p.data;
        size = p.size;
    }
    return r;
}

void close_input(Input &in) {
    container_close(in.container);
    in.container = nullptr;
    ts_close(in.ts);
    in.ts = nullptr;
}

const std::vector<uint8_t> &input_config(const Options &opts, const Input &in) {
    return in.raw ? opts.asc : in.container_info.asc;
}

// The decoder's verdict on the configuration, as an exit status and a line.
int config_failure(int32_t rc, const std::vector<uint8_t> &asc, std::string &error) {
    const int ot = asc_object_type(asc.data(), asc.size());
    if (rc == KQ_BSAC_ERR_OBJECT_TYPE) {
        error = "not an ER BSAC stream: the configuration announces " +
                std::string(object_type_name(ot)) + " (object type " + std::to_string(ot) + ") (" +
                result_name(rc) + ")";
        return kExitNotBsac;
    }
    error = std::string("the decoder refused the stream's configuration (") + result_name(rc) + ")";
    return kExitConfig;
}

int print_info(const Options &opts, Input &in, const DecodeSession &session) {
    StreamReport r;
    r.file = opts.input;
    r.container = in.raw ? "raw" : in.container_info.format;
    r.stream = in.raw ? -1 : in.container_info.stream;
    r.stream_count = in.raw ? 1 : in.container_info.stream_count;
    r.info = session.info;
    r.asc = input_config(opts, in);
    const uint8_t *data = nullptr;
    size_t size = 0;
    std::string error;
    int got;
    while ((got = next_unit(in, data, size, error)) == 1) report_add_unit(r, data, size);
    if (got < 0) {
        complain(display_name(opts.input), error);
        if (got != kTsDamaged) return kExitInput;  // damaged: report what could be read
    }
    const std::string text = opts.json ? report_json(r) : report_text(r);
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (std::fflush(stdout) != 0) return kExitOutput;
    return got < 0 ? kExitBadFrames : kExitOk;
}

double total_seconds(const Input &in, int sampling_rate) {
    if (in.raw) {
        const size_t frames = scan_raw_stream(in.bytes.data(), in.bytes.size()).frames;
        return static_cast<double>(frames) * kFrameSamples / sampling_rate;
    }
    return in.container_info.duration_seconds;
}

int decode_to_output(const Options &opts, Input &in, DecodeSession &session) {
    const std::string name = display_name(opts.input);
    PcmSink sink;
    std::string error;
    if (!sink_open(sink, opts.output, opts.format,
                   static_cast<uint32_t>(session.info.sampling_rate),
                   static_cast<uint16_t>(session.info.channels == 1 ? 1 : 2), error)) {
        complain(opts.output == "-" ? "standard output" : opts.output, "cannot write: " + error);
        return kExitOutput;
    }
    const double rate = session.info.sampling_rate;
    Progress progress;
    const double total = total_seconds(in, session.info.sampling_rate);
    progress_start(progress, stderr, progress_wanted(stderr, opts.quiet, total), total);

    bool write_failed = false;
    const PcmWriter write = [&](const uint8_t *data, size_t size) {
        if (sink_write(sink, data, size, error)) return true;
        write_failed = true;
        return false;
    };
    int status = kExitOk;
    const uint8_t *data = nullptr;
    size_t size = 0;
    int got;
    while ((got = next_unit(in, data, size, error)) == 1) {
        if (!session_decode_unit(session, data, size, write)) break;
        progress_update(progress, static_cast<double>(session.stats.frames) * kFrameSamples / rate);
    }
    progress_finish(progress, static_cast<double>(session.stats.frames) * kFrameSamples / rate);
    if (write_failed) {
        complain(opts.output == "-" ? "standard output" : opts.output, "cannot write: " + error);
        std::string ignored, warning;
        sink_close(sink, ignored, warning);
        return kExitOutput;
    }
    if (got < 0) {
        // Keep what was decoded: the output is finished below as usual.
        complain(name, error);
        status = got == kTsDamaged ? kExitBadFrames : kExitInput;
    }
    std::string warning;
    if (!sink_close(sink, error, warning)) {
        complain(opts.output == "-" ? "standard output" : opts.output, "cannot write: " + error);
        return kExitOutput;
    }
    if (!warning.empty()) complain(opts.output, warning);

    // A container that announces more than it holds was cut short: by its
    // packet count where it has one (MP4), else by its duration (Matroska),
    // allowing two frames for rounding.
    const FrameStats &st = session.stats;
    const ContainerInfo &ci = in.container_info;
    const double decoded_seconds = static_cast<double>(st.frames) * kFrameSamples / rate;
    std::string early;
    if (!in.raw && ci.packet_count > 0 && static_cast<int64_t>(st.units) < ci.packet_count) {
        early = std::to_string(st.units) + " of " + std::to_string(ci.packet_count) +
                " access units could be read";
    } else if (!in.raw && ci.packet_count <= 0 && ci.duration_seconds > 0 &&
               decoded_seconds + 2.0 * kFrameSamples / rate < ci.duration_seconds) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "%.2f of %.2f seconds could be read", decoded_seconds,
                      ci.duration_seconds);
        early = buf;
    }
    if (!early.empty() && got >= 0) {
        complain(name, "the input ends early: " + early);
        if (status == kExitOk) status = kExitBadFrames;
    }
    if (st.bad > 0) {
        complain(name, bad_frame_report(st));
        if (status == kExitOk) status = kExitBadFrames;
    }
    return status;
}

}  // namespace

int run_bsacdec(int argc, const char *const *argv) {
    Options opts;
    std::string error;
    if (!parse_options(argc, argv, opts, error)) {
        std::fprintf(stderr, "bsacdec: %s (see bsacdec --help)\n", error.c_str());
        return kExitUsage;
    }
    if (opts.help) {
        std::fputs(usage_text(), stdout);
        return kExitOk;
    }
    if (opts.version) {
        std::printf("bsacdec %s (container input: %s)\n", kVersion,
                    container_support_built() ? "libavformat" : "not built in");
        return kExitOk;
    }

    if (opts.output == "-" && isatty(fileno(stdout))) {
        std::fprintf(stderr,
                     "bsacdec: standard output is a terminal; redirect it to a file or "
                     "a pipe, or give -o FILE\n");
        return kExitUsage;
    }
    const std::string name = display_name(opts.input);
    Input in;
    int status = open_input(opts, in, error);
    if (status != kExitOk) {
        complain(name, error);
        close_input(in);
        return status;
    }
    DecodeSession session;
    const std::vector<uint8_t> &asc = input_config(opts, in);
    const int32_t rc = session_open(session, asc.data(), asc.size(), opts.target_rate);
    if (rc != KQ_BSAC_OK) {
        status = config_failure(rc, asc, error);
        complain(name, error);
        close_input(in);
        return status;
    }
    status = opts.info ? print_info(opts, in, session) : decode_to_output(opts, in, session);
    session_close(session);
    close_input(in);
    return status;
}

}  // namespace kqbsac::bsacdec
