// SPDX-License-Identifier: BSD-2-Clause
// bsacdec as a whole: reads the input (a container through libavformat, or
// a raw frame stream with its configuration), decodes it with the library
// and writes WAV or raw PCM, or prints the stream parameters; with -d, many
// inputs, each decoded in a process of its own.
//
// The output keeps the input's time: a frame that is refused, an empty
// access unit and frames the container's timestamps skip each still give
// 1024 samples per channel (concealment), and the container's edit (the
// encoder's delay at the start, the padding at the end, also as a packet's
// end padding) is honoured, so an
// MP4 from a gapless encoder decodes to exactly the samples it was made
// from. A unit that decodes more frames than its container's time gives
// them all, and the trim moves on by them. The output is written to a temporary file renamed over
// the target only when the run succeeds (cli/output_file.h).
#include "bsacdec/app.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "bsacdec/asc.h"
#include "bsacdec/container_input.h"
#include "bsacdec/decode_session.h"
#include "bsacdec/frame_trial.h"
#include "bsacdec/input_probe.h"
#include "bsacdec/options.h"
#include "bsacdec/pcm_sink.h"
#include "bsacdec/raw_reader.h"
#include "bsacdec/stream_report.h"
#include "bsacdec/timeline.h"
#include "bsacdec/ts_input.h"
#include "cli/output_file.h"
#include "cli/progress.h"
#include "kqbsac.h"
#include "ts/kqts.h"

namespace kqbsac::bsacdec {
namespace {

using cli::Progress;
using cli::progress_finish;
using cli::progress_start;
using cli::progress_update;
using cli::progress_wanted;

constexpr const char *kVersion = KQ_BSAC_VERSION_STRING;  // the tools are released with the library

// One line on standard error: "bsacdec: NAME: problem".
void complain(const std::string &name, const std::string &problem) {
    std::fprintf(stderr, "bsacdec: %s: %s\n", name.c_str(), problem.c_str());
}

std::string display_name(const std::string &path) { return path == "-" ? "standard input" : path; }
std::string output_name(const std::string &path) { return path == "-" ? "standard output" : path; }

// Which reader an input gets: a raw frame stream when its configuration is
// given on the command line, else a container through libavformat.
enum class InputKind { raw, container };

InputKind input_kind(const Options &opts) {
    return opts.have_asc ? InputKind::raw : InputKind::container;
}

// One access unit and what the container says of its timing (a raw
// stream's units have data and size only).
using Unit = ContainerPacket;

// The unit after the current one, read ahead: its time confirms (or not)
// a move of the time line at the current one.
// Units read ahead of the one being decoded, in order; the last may be
// the end of the input (or an error), which stays there.
struct Ahead {
    struct Read {
        int status = 0;
        Unit unit;
        std::vector<uint8_t> bytes;  // its data, kept past the next read
        std::string error;
    };
    std::deque<Read> reads;
};

// The input, whichever kind it is, as a sequence of access units.
struct Input {
    InputKind kind = InputKind::raw;
    RawReader raw;
    ContainerInput *container = nullptr;
    TsInput *ts = nullptr;  // a T-DMB transport stream, read by our own reader
    ContainerInfo container_info;
};

// Checks that a named input exists and can be read, so that a missing file
// gets the system's own words whichever reader comes next.
bool check_readable(const std::string &path, std::string &error) {
    if (path == "-") return true;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        error = std::string("cannot open: ") + std::strerror(errno);
        // The shell hands on a pattern that matched nothing as it is.
        if (errno == ENOENT && path.find_first_of("*?[") != std::string::npos)
            error = "no such file (a pattern that matched no file is passed on as it is)";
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
    in.kind = input_kind(opts);
    // A container carries its own configuration; one given beside it would
    // make its bytes be taken for raw frames.
    InputProbe probe;
    const bool probed = probe_input(opts.input, probe);
    if (probed && opts.have_asc && probe.kind != HeadKind::unknown) {
        error = std::string("it is ") + head_kind_name(probe.kind) +
                ", which carries its own configuration: leave out --asc/--asc-file";
        return kExitUsage;
    }
    // An MP4 whose index comes last cannot be read from a pipe as it
    // arrives: it is kept in a temporary file first.
    std::string container_path = opts.input;
    if (probed && !opts.have_asc && probe.pipe && probe.kind == HeadKind::mp4 &&
        !probe.index_first && !spool_stdin(container_path, error))
        return kExitInput;
    switch (in.kind) {
        case InputKind::raw:
            if (!raw_reader_open(in.raw, opts.input, error)) return kExitInput;
            in.raw.check = frame_trial_check(opts.asc.data(), opts.asc.size());
            if (raw_reader_peek_length(in.raw) == 0 && in.raw.buffer.size() == in.raw.start &&
                in.raw.at_eof) {
                error = "the raw stream is empty";
                return kExitInput;
            }
            return kExitOk;
        case InputKind::container:
            break;
    }
    ContainerStatus opened;
    if (!ts_open(in.ts, opts.input, opts.stream, in.container_info, opened, error))
        opened =
            container_open(in.container, container_path, opts.stream, in.container_info, error);
    switch (opened) {
        case ContainerStatus::ok:
            return kExitOk;
        case ContainerStatus::no_bsac_stream:
            error += std::string(" (") + KQ_BSAC_result_name(KQ_BSAC_ERR_OBJECT_TYPE) + ")";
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
int next_unit(Input &in, Unit &unit, std::string &error) {
    unit = Unit{};
    if (in.kind == InputKind::raw) return raw_reader_next(in.raw, unit.data, unit.size, error);
    ContainerPacket p;
    const int r =
        in.ts != nullptr ? ts_read(in.ts, p, error) : container_read(in.container, p, error);
    if (r == 1) unit = p;
    return r;
}

// next_unit one unit ahead: unit's data lives in `bytes`, next_pts is the
// time of the unit after it (kNoTime at the end).
void read_ahead(Input &in, Ahead &a) {
    Ahead::Read r;
    r.status = next_unit(in, r.unit, r.error);
    if (r.status == 1) {
        r.bytes.assign(r.unit.data, r.unit.data + r.unit.size);
        r.unit.data = r.bytes.data();  // a moved vector keeps its data
    }
    a.reads.push_back(std::move(r));
}

int next_unit_ahead(Input &in, Ahead &a, Unit &unit, std::vector<uint8_t> &bytes, int64_t &next_pts,
                    std::string &error) {
    if (a.reads.empty()) read_ahead(in, a);
    Ahead::Read &first = a.reads.front();
    if (first.status != 1) {
        error = first.error;
        return first.status;
    }
    unit = first.unit;
    bytes.swap(first.bytes);
    unit.data = bytes.data();
    a.reads.pop_front();
    if (a.reads.empty()) read_ahead(in, a);
    next_pts = a.reads.front().status == 1 ? a.reads.front().unit.pts : kNoTime;
    return 1;
}

void close_input(Input &in) {
    raw_reader_close(in.raw);
    container_close(in.container);
    in.container = nullptr;
    ts_close(in.ts);
    in.ts = nullptr;
}

const std::vector<uint8_t> &input_config(const Options &opts, const Input &in) {
    return in.kind == InputKind::raw ? opts.asc : in.container_info.asc;
}

// The decoder's verdict on the configuration, as an exit status and a line.
int config_failure(int32_t rc, const std::vector<uint8_t> &asc, std::string &error) {
    const int ot = asc_object_type(asc.data(), asc.size());
    if (rc == KQ_BSAC_ERR_OBJECT_TYPE) {
        error = "not an ER BSAC stream: the configuration announces " +
                std::string(object_type_name(ot)) + " (object type " + std::to_string(ot) + ") (" +
                KQ_BSAC_result_name(rc) + ")";
        return kExitNotBsac;
    }
    error = std::string("the decoder refused the stream's configuration (") +
            KQ_BSAC_result_name(rc) + ")";
    return kExitConfig;
}

// Samples one tick of the container's clock may hide: 0 where the clock
// counts samples, else one tick rounded up.
int64_t tick_tolerance(const ContainerInfo &ci, int rate) {
    const __int128 n = static_cast<__int128>(ci.time_base_num) * rate;
    const __int128 d = ci.time_base_den;
    return n <= d ? 0 : static_cast<int64_t>((n + d - 1) / d);
}

double total_seconds(Input &in, int sampling_rate) {
    if (in.kind == InputKind::raw) {
        // Frames of one stream are of (nearly) one size.
        const uint32_t first = raw_reader_peek_length(in.raw);
        if (first == 0 || in.raw.file_bytes <= 0) return -1;
        return static_cast<double>(in.raw.file_bytes) / first * kFrameSamples / sampling_rate;
    }
    return in.container_info.duration_seconds;
}

// The container's length in frame slots, as exactly as it declares it, for
// the end-of-input check: from the stream's duration (the edit's, which
// counts only the packets inside the edit) plus the samples skipped at the
// start, else the packet count, else the file's duration; -1 when it does
// not say.
int64_t declared_slots(const ContainerInfo &ci, int rate, uint64_t skipped) {
    if (ci.duration_ticks != kNoTime) {
        int64_t samples = static_cast<int64_t>(skipped) +
                          ticks_to_samples(ci.duration_ticks, ci, rate) - tick_tolerance(ci, rate);
        int64_t slots = samples > 0 ? (samples + kFrameSamples - 1) / kFrameSamples : 0;
        if (ci.packet_count > 0 && slots > ci.packet_count) slots = ci.packet_count;
        return slots;
    }
    if (ci.packet_count > 0) return ci.packet_count;
    if (ci.duration_seconds > 0) {
        const int64_t tolerance = std::max<int64_t>(tick_tolerance(ci, rate), (rate + 999) / 1000);
        const int64_t samples = static_cast<int64_t>(ci.duration_seconds * rate + 0.5) - tolerance;
        return samples > 0 ? (samples + kFrameSamples - 1) / kFrameSamples : 0;
    }
    return -1;
}

// The first time stamp ahead, past units without one (the frames laced
// into a Matroska block after its first), with the frames those units
// hold in `between`; kNoTime when the input ends first, or no time comes
// within as many units as a block can lace.
int64_t next_time_ahead(Input &in, Ahead &a, const ContainerInfo &ci, int rate, int64_t &between) {
    constexpr size_t kMaxAhead = 256;
    between = 0;
    for (size_t i = 0;; ++i) {
        if (i == a.reads.size()) {
            if (i >= kMaxAhead || a.reads.back().status != 1) return kNoTime;
            read_ahead(in, a);
        }
        const Ahead::Read &r = a.reads[i];
        if (r.status != 1) return kNoTime;
        if (r.unit.pts != kNoTime) return r.unit.pts;
        between += unit_frames(r.unit, kNoTime, ci, rate);
    }
}

// What the time line found, said on standard error: each discontinuity
// when it comes, the time stamps it ignored once at the end.
struct TimeNotes {
    std::string name;
    uint64_t outliers = 0;
    double first_outlier = 0, first_offset = 0;  // seconds
};

std::string seconds_text(double s) {
    char b[32];
    std::snprintf(b, sizeof b, "%.2f s", s);
    return b;
}

void note_time(TimeNotes &n, const KqTsPlace &p, uint64_t frames, int rate, int max_gap) {
    const double at = static_cast<double>(frames) * kFrameSamples / rate;
    const double off = static_cast<double>(p.offset) / rate;
    switch (p.event) {
        case KQTS_PLACE_OUTLIER:
            if (n.outliers++ == 0) {
                n.first_outlier = at;
                n.first_offset = off;
            }
            break;
        case KQTS_PLACE_JUMP_FORWARD:
            complain(n.name, "the time stamps jump " + seconds_text(off) + " ahead at " +
                                 seconds_text(at) + ", more than --max-gap " +
                                 std::to_string(max_gap) + " s: a new time line, not filled");
            break;
        case KQTS_PLACE_JUMP_BACK:
            complain(n.name, "the time stamps step back " + seconds_text(-off) + " at " +
                                 seconds_text(at) + ": a new time line");
            break;
        default:
            break;
    }
}

void report_outliers(const TimeNotes &n) {
    if (n.outliers == 0) return;
    complain(n.name,
             std::to_string(n.outliers) +
                 (n.outliers == 1 ? " time stamp that disagrees with the units around it was"
                                  : " time stamps that disagree with the units around them were") +
                 " ignored (the first at " + seconds_text(n.first_outlier) + ", off by " +
                 seconds_text(n.first_offset) + "); nothing is lost");
}

// The stream parameters --info reports, with the duration a decode with
// these options writes. Returns 0, or the exit status of a read failure
// (said), with what could be read reported all the same when the input is
// only damaged.
int collect_report(const Options &opts, Input &in, const DecodeSession &session, StreamReport &r) {
    const bool raw = in.kind == InputKind::raw;
    const ContainerInfo &ci = in.container_info;
    const int rate = session.info.sampling_rate;
    r.file = opts.input;
    r.container = raw ? "raw" : ci.format;
    r.stream = raw ? -1 : ci.stream;
    r.stream_count = raw ? 1 : ci.stream_count;
    r.info = session.info;
    r.asc = input_config(opts, in);
    const bool trim = opts.trim && !raw;
    if (trim) {
        r.skip_start = static_cast<uint64_t>(ci.initial_padding);
        if (ci.duration_ticks != kNoTime)
            r.length_limit = ticks_to_samples(ci.duration_ticks, ci, rate);
    }
    Ahead ahead;
    std::vector<uint8_t> bytes;
    Unit unit;
    int64_t next_pts = kNoTime;
    std::string error;
    int got;
    while ((got = next_unit_ahead(in, ahead, unit, bytes, next_pts, error)) == 1) {
        report_add_unit(r, unit.data, unit.size);
        if (trim) {
            r.skip_start += unit.skip_start;
            r.skip_end += unit.skip_end;
            // Frames beyond the unit's time are played all the same, past
            // the container's length.
            const int walked = kq_unit_walk(unit.data, unit.size);
            const int frames = unit_frames(unit, next_pts, ci, rate);
            if (r.length_limit >= 0 && walked > frames)
                r.length_limit += static_cast<int64_t>(walked - frames) * kFrameSamples;
        }
    }
    if (got < 0) {
        complain(display_name(opts.input), error);
        return got == kTsDamaged ? kExitBadFrames : kExitInput;
    }
    return kExitOk;
}

int print_info(const Options &opts, Input &in, const DecodeSession &session) {
    StreamReport r;
    const int status = collect_report(opts, in, session, r);
    if (status == kExitInput) return status;
    const std::string text = opts.json ? report_json(r) : report_text(r);
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (std::fflush(stdout) != 0) return kExitOutput;
    return status;
}

int decode_to_output(const Options &opts, Input &in, DecodeSession &session) {
    const std::string name = display_name(opts.input);
    const std::string out_name = output_name(opts.output);
    const int rate = session.info.sampling_rate;
    const int channels = session.info.channels == 1 ? 1 : 2;
    const bool container = in.kind == InputKind::container;
    const ContainerInfo &ci = in.container_info;
    std::string error;

    cli::OutputFile out;
    if (!cli::output_open(out, opts.output, true, error)) {
        complain(out_name, "cannot write: " + error);
        return kExitOutput;
    }
    PcmSink sink;
    if (!sink_open_stream(sink, out.file, opts.format, static_cast<uint32_t>(rate),
                          static_cast<uint16_t>(channels), error)) {
        complain(out_name, "cannot write: " + error);
        cli::output_discard(out);
        return kExitOutput;
    }
    bool write_failed = false;
    Timeline timeline;
    timeline_start(timeline, channels, [&](const uint8_t *data, size_t size) {
        if (sink_write(sink, data, size, error)) return true;
        write_failed = true;
        return false;
    });
    const bool trim = opts.trim && container;
    if (trim && ci.duration_ticks != kNoTime)
        timeline.limit = ticks_to_samples(ci.duration_ticks, ci, rate);
    // The lead-in a Matroska CodecDelay declares (an MP4 edit list comes as
    // the first packets' samples to skip instead).
    if (trim) timeline.drop += static_cast<uint64_t>(ci.initial_padding);
    const PcmWriter to_timeline = [&](const uint8_t *data, size_t size) {
        return timeline_pcm(timeline, data, size);
    };
    session.host.conceal = opts.conceal ? 1 : 0;

    Progress progress;
    const double total = total_seconds(in, rate);
    progress_start(progress, stderr, progress_wanted(stderr, opts.quiet, total), total);

    FrameStats &st = session.stats;
    uint64_t skipped = 0;  // samples the container says to skip
    uint64_t jumped = 0;   // frame slots the time line jumped over
    // The time line: a time stamp moves it only when the next unit's
    // confirms the move (ts/kqts.h).
    KqTsTimeline line;
    kqts_timeline_init(&line, kFrameSamples, static_cast<int64_t>(opts.max_gap) * rate);
    TimeNotes notes;
    notes.name = name;
    Ahead ahead;
    std::vector<uint8_t> bytes;
    Unit unit;
    int64_t next_pts = kNoTime;
    int got;
    while (!write_failed && (got = next_unit_ahead(in, ahead, unit, bytes, next_pts, error)) == 1) {
        skipped += unit.skip_start;
        if (trim) timeline.drop += unit.skip_start;
        // The unit's time: what the container says, but no more than the
        // frames it holds; time beyond them is a gap, which the next unit's
        // time stamp shows.
        int frames = unit_frames(unit, next_pts, ci, rate);
        // Every unit moves the line, those without a time stamp of their
        // own too (the frames laced into one Matroska block after its
        // first): they follow it by their frames.
        if (container) {
            auto samples = [&](int64_t t) {
                return t == kNoTime ? KQTS_NO_TIME : ticks_to_samples(t, ci, rate);
            };
            // Units lost before the first one have no time stamp to show
            // their gap: each took a frame.
            if (line.expected == KQTS_NO_TIME && unit.lost_before > 0 && in.ts != nullptr &&
                unit.pts != kNoTime) {
                count_missing_frames(st, unit.lost_before);
                if (!session_conceal(session, static_cast<int>(unit.lost_before), to_timeline))
                    break;
            }
            // The next unit's time, from the first one ahead that has a time
            // when it has none: that is what confirms or refutes this one's.
            int64_t next_time = samples(next_pts);
            if (next_pts == kNoTime && unit.pts != kNoTime) {
                int64_t between = 0;
                const int64_t later = next_time_ahead(in, ahead, ci, rate, between);
                if (later != kNoTime) next_time = samples(later) - between * kFrameSamples;
            }
            KqTsPlace place;
            kqts_timeline_place(&line, samples(unit.pts), next_time, frames, unit.new_line ? 1 : 0,
                                &place);
            note_time(notes, place, st.frames, rate, opts.max_gap);
            if (place.event == KQTS_PLACE_GAP) {
                // Frames the time stamps skip (their packets were lost).
                count_missing_frames(st, static_cast<uint64_t>(place.gap_frames));
                if (!session_conceal(session, static_cast<int>(place.gap_frames), to_timeline))
                    break;
            } else if (place.event == KQTS_PLACE_JUMP_FORWARD) {
                jumped +=
                    static_cast<uint64_t>(place.offset / kFrameSamples +
                                          (place.offset % kFrameSamples >= kFrameSamples / 2));
            }
            // A transport stream gives no durations: its units last what
            // the time line leaves them.
            if (in.ts != nullptr) frames = static_cast<int>(place.frames);
        }
        // Padding at the end of this unit (Matroska's DiscardPadding).
        if (trim && unit.skip_end > 0) {
            const uint64_t end = timeline.slots + static_cast<uint64_t>(frames) * kFrameSamples;
            timeline.end_slot =
                std::min(timeline.end_slot, end > unit.skip_end ? end - unit.skip_end : 0);
        }
        if (unit.size == 0) {
            count_empty_unit(st);
            if (!session_conceal(session, 1, to_timeline)) break;
        } else if (!session_decode_unit(
                       session, unit.data, unit.size, frames,
                       timeline_unit_writer(timeline, frames, trim && unit.skip_end > 0))) {
            break;
        }
        progress_update(progress, static_cast<double>(st.frames) * kFrameSamples / rate);
    }
    progress_finish(progress, static_cast<double>(st.frames) * kFrameSamples / rate);
    if (write_failed) {
        // A reader that closed the pipe has what it wanted; say so only to
        // a person.
        if (!sink.broken_pipe || isatty(STDERR_FILENO))
            complain(out_name, "cannot write: " + error);
        std::string ignored, warning;
        sink_close(sink, ignored, warning);
        cli::output_discard(out);
        return kExitOutput;
    }
    report_outliers(notes);
    if (in.ts != nullptr && ts_splices(in.ts) > 0)
        complain(name, ts_splices(in.ts) == 1
                           ? "two recordings are joined in it (the counters and the time start "
                             "anew); nothing is lost"
                           : std::to_string(ts_splices(in.ts) + 1) +
                                 " recordings are joined in it (the counters and the time start "
                                 "anew); nothing is lost");
    int status = kExitOk;
    // An input that turns out damaged after some of it was decoded keeps
    // what was decoded: the run counts as one with bad frames.
    // A damaged transport stream's line, said once, with the frames it cost.
    std::string damage;
    if (got < 0) {
        if (got == kTsDamaged)
            damage = error;
        else
            complain(name, error);
        status = got == kTsDamaged ? kExitBadFrames : kExitInput;
    }
    std::string warning;
    if (!sink_close(sink, error, warning)) {
        if (!sink.broken_pipe || isatty(STDERR_FILENO))
            complain(out_name, "cannot write: " + error);
        cli::output_discard(out);
        return kExitOutput;
    }
    if (!warning.empty()) complain(out_name, warning);

    // A container that declares more than it holds was cut short. (A
    // transport stream declares nothing: its duration, from the time stamps,
    // is only for the progress bar.)
    if (container && in.ts == nullptr) {
        const int64_t declared = declared_slots(ci, rate, skipped);
        // Frames decoded beyond their units' durations are not the
        // container's time.
        const uint64_t slots = st.frames - st.surplus;
        const bool early =
            got != -1 && declared >= 0 && static_cast<int64_t>(slots + jumped) < declared;
        if (early) {
            complain(name, "the input ends early: " + std::to_string(slots) + " of " +
                               std::to_string(declared) + " access units could be read");
            damage.clear();  // a packet cut short is all libavformat flagged
            if (status == kExitOk) status = kExitBadFrames;
        }
        // A Matroska file that holds fewer bytes than its segment declares
        // was cut, whatever its block time stamps say.
        uint64_t held = 0, should = 0;
        if (!early && got != -1 && matroska_cut_short(opts.input, &held, &should)) {
            complain(name, "the input ends early: the file holds " + std::to_string(held) +
                               " of the " + std::to_string(should) +
                               " bytes its Matroska segment declares (" + std::to_string(slots) +
                               " access units could be read)");
            if (status == kExitOk) status = kExitBadFrames;
        }
    }
    // A raw stream whose framing was lost and found again.
    if (in.kind == InputKind::raw && in.raw.resyncs > 0) {
        const RawReader &r = in.raw;
        complain(name,
                 "its framing was lost " +
                     (r.resyncs == 1 ? std::string("once") : std::to_string(r.resyncs) + " times") +
                     ": " + std::to_string(r.skipped_bytes) +
                     " bytes that were no frames were skipped "
                     "(the first at byte " +
                     std::to_string(r.first_skip_at) + "), and decoding went on at the next frame");
        if (status == kExitOk) status = kExitBadFrames;
    }
    if (st.surplus > 0)
        complain(name,
                 "access units held more frames than the container's durations give them "
                 "(first: unit " +
                     std::to_string(st.first_surplus_unit + 1) + "): all " +
                     std::to_string(st.surplus) + " more decoded " +
                     (st.surplus == 1 ? "frame was" : "frames were") + " played; nothing is lost");
    if (st.frames > 0 && st.decoded == 0) {
        complain(name, "none of its " + std::to_string(st.frames) +
                           (st.frames == 1 ? " frame" : " frames") + " could be decoded");
        if (status == kExitOk) status = kExitBadFrames;
    } else if (st.frames == 0 && status == kExitOk) {
        complain(name, "it holds no access units");
        status = kExitBadFrames;
    } else if (frames_lost(st) > 0 &&
               !(got == kTsDamaged && st.bad + st.empty == 0)) {  // the damage line said it
        const std::string report = bad_frame_report(st, opts.conceal);
        complain(name, damage.empty() ? report : damage + "; " + report);
        damage.clear();
        if (status == kExitOk) status = kExitBadFrames;
    }
    if (!damage.empty()) complain(name, damage);
    if (status == kExitOk || status == kExitBadFrames) {
        if (!cli::output_commit(out, error)) {
            complain(out_name, "cannot write: " + error);
            return kExitOutput;
        }
    } else {
        cli::output_discard(out);
    }
    return status;
}

// Decodes opts.input to opts.output (or prints its parameters).
int decode_one(const Options &opts) {
    std::string error;
    if (!opts.output.empty() && cli::same_file(opts.input, opts.output)) {
        complain(output_name(opts.output),
                 "is the input " + display_name(opts.input) + "; refusing to overwrite it");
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

// --info with several inputs: one row each (a JSON array with --json);
// an input that cannot be reported says why on standard error. The
// highest status of any.
int info_many(const Options &opts) {
    std::vector<StreamReport> reports;
    int worst = kExitOk;
    for (const std::string &input : opts.inputs) {
        Options one = opts;
        one.input = input;
        std::string error;
        Input in;
        int status = open_input(one, in, error);
        DecodeSession session;
        if (status != kExitOk) {
            complain(display_name(input), error);
        } else {
            const std::vector<uint8_t> &asc = input_config(one, in);
            const int32_t rc = session_open(session, asc.data(), asc.size(), one.target_rate);
            if (rc != KQ_BSAC_OK) {
                status = config_failure(rc, asc, error);
                complain(display_name(input), error);
            } else {
                StreamReport r;
                status = collect_report(one, in, session, r);
                if (status != kExitInput) reports.push_back(std::move(r));
            }
            session_close(session);
        }
        close_input(in);
        worst = std::max(worst, status);
    }
    const std::string text = opts.json ? report_json_array(reports) : report_table(reports);
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (std::fflush(stdout) != 0) return kExitOutput;
    return worst;
}

const char *status_words(int status) {
    switch (status) {
        case kExitOk:
            return "decoded";
        case kExitUsage:
            return "refused";
        case kExitInput:
            return "cannot be read";
        case kExitNotBsac:
            return "no ER BSAC stream";
        case kExitConfig:
            return "configuration refused";
        case kExitBadFrames:
            return "decoded, some frames lost";
        default:
            return "output cannot be written";
    }
}

// Makes a folder and its missing parents.
bool make_folders(const std::string &path, std::string &error) {
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/') continue;
        const std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
            error = std::strerror(errno);
            return false;
        }
    }
    return true;
}

// The signal that told the batch to stop (0: none).
volatile std::sig_atomic_t g_batch_stop = 0;

void on_batch_signal(int sig) { g_batch_stop = sig; }

// While a batch runs, SIGINT, SIGTERM and SIGHUP are noted (and waitpid
// interrupted) instead of ending the parent at once; workers get the
// tools' own handling back.
struct BatchSignals {
    struct sigaction old[3]{};
    bool forwarded = false;
    static constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};
    BatchSignals() {
        struct sigaction sa {};
        sa.sa_handler = on_batch_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;  // no SA_RESTART: waitpid returns EINTR
        for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &sa, &old[i]);
    }
    void restore() {
        for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &old[i], nullptr);
    }
    ~BatchSignals() { restore(); }
};

// OUTDIR/NAME.wav for an input: its file name without the extension.
std::string batch_output(const Options &opts, const std::string &input) {
    std::string base =
        input.substr(input.rfind('/') == std::string::npos ? 0 : input.rfind('/') + 1);
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot > 0) base.resize(dot);
    std::string dir = opts.out_dir;
    if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir + "/" + base + (opts.format == PcmFormat::raw ? ".raw" : ".wav");
}

// Decodes every input in a process of its own (noise substitution draws
// from one generator per process, so each output equals what a run on that
// file alone gives), jobs at a time; one summary line per file, in the
// order given; the highest status of any.
int run_batch(const Options &opts) {
    struct stat st {};
    if (stat(opts.out_dir.c_str(), &st) != 0) {
        // The folder is made (with its parents), as mkdir -p would.
        std::string error;
        if (!make_folders(opts.out_dir, error)) {
            complain(opts.out_dir, "cannot make the folder: " + error);
            return kExitOutput;
        }
    } else if (!S_ISDIR(st.st_mode)) {
        complain(opts.out_dir, "not a folder");
        return kExitUsage;
    }
    const size_t n = opts.inputs.size();
    std::vector<std::string> outputs(n);
    for (size_t i = 0; i < n; ++i) {
        outputs[i] = batch_output(opts, opts.inputs[i]);
        for (size_t j = 0; j < i; ++j)
            if (outputs[j] == outputs[i]) {
                complain(outputs[i], "both " + opts.inputs[j] + " and " + opts.inputs[i] +
                                         " would be decoded to it");
                return kExitUsage;
            }
    }
    // No output may be any input of the batch (a link to another input
    // included), or decoding one file would overwrite the next.
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j)
            if (cli::same_file(opts.inputs[j], outputs[i])) {
                complain(outputs[i], "is the input " + opts.inputs[j] +
                                         "; refusing to overwrite it (nothing was decoded)");
                return kExitUsage;
            }
    BatchSignals signals;
    std::vector<int> status(n, -1);
    std::vector<pid_t> pid(n, -1);
    size_t started = 0, running = 0, printed = 0;
    int worst = kExitOk;
    while (printed < n) {
        while (running < static_cast<size_t>(opts.jobs) && started < n && g_batch_stop == 0) {
            std::fflush(nullptr);
            // A stop that arrives while a worker starts waits until the
            // worker has the tools' own handling back, or the worker would
            // note it as the batch does and decode on.
            sigset_t stop, old_mask;
            sigemptyset(&stop);
            for (int sig : BatchSignals::kSignals) sigaddset(&stop, sig);
            sigprocmask(SIG_BLOCK, &stop, &old_mask);
            const pid_t child = fork();
            const int fork_errno = errno;
            if (child == 0) {
                signals.restore();
                sigprocmask(SIG_SETMASK, &old_mask, nullptr);
                Options one = opts;
                one.input = opts.inputs[started];
                one.output = outputs[started];
                one.quiet = true;
                const int s = decode_one(one);
                std::fflush(nullptr);
                _exit(s);
            }
            sigprocmask(SIG_SETMASK, &old_mask, nullptr);
            if (child < 0) {
                complain(opts.inputs[started],
                         std::string("cannot start: ") + std::strerror(fork_errno));
                status[started] = kExitOutput;
            } else {
                pid[started] = child;
                ++running;
            }
            ++started;
        }
        if (g_batch_stop != 0 && !signals.forwarded) {
            // Told to stop: the workers are told too, and waited for, so
            // that none commits an output after this.
            for (size_t i = 0; i < n; ++i)
                if (pid[i] > 0 && status[i] < 0) kill(pid[i], g_batch_stop);
            signals.forwarded = true;
        }
        if (running > 0) {
            int ws = 0;
            const pid_t done = waitpid(-1, &ws, 0);
            if (done < 0) {
                if (errno == EINTR) continue;
                break;
            }
            for (size_t i = 0; i < n; ++i)
                if (pid[i] == done) {
                    status[i] = WIFEXITED(ws) ? WEXITSTATUS(ws) : kExitOutput;
                    --running;
                }
        }
        while (printed < n && status[printed] >= 0) {
            const int s = status[printed];
            std::printf("%s -> %s: %s (exit %d)\n", opts.inputs[printed].c_str(),
                        outputs[printed].c_str(), status_words(s), s);
            if (s > worst) worst = s;
            ++printed;
        }
        std::fflush(stdout);
        if (running == 0 && (started == n || g_batch_stop != 0) && printed < n) break;
    }
    if (g_batch_stop != 0) {
        // End as the signal would have ended us.
        const int sig = g_batch_stop;
        signals.restore();
        std::signal(sig, SIG_DFL);
        std::raise(sig);
    }
    return worst;
}

}  // namespace

int run_bsacdec(int argc, const char *const *argv) {
    cli::install_signal_handling();
    Options opts;
    std::string error;
    if (!parse_options(argc, argv, opts, error)) {
        std::fprintf(stderr, "bsacdec: %s (see bsacdec --help)\n", error.c_str());
        return kExitUsage;
    }
    if (opts.help) {
        const std::string text = std::string(usage_text()) + cli::kDecoderExitTable;
        return cli::print_or_complain("bsacdec", text.c_str()) ? kExitOk : kExitOutput;
    }
    if (opts.version) {
        const std::string text =
            std::string("bsacdec ") + kVersion + " (library " + KQ_BSAC_VERSION_STRING +
            "; container input: " + (container_support_built() ? "libavformat" : "not built in") +
            ")\n";
        return cli::print_or_complain("bsacdec", text.c_str()) ? kExitOk : kExitOutput;
    }
    if (!opts.out_dir.empty()) return run_batch(opts);
    if (opts.info && opts.inputs.size() > 1) return info_many(opts);
    if (opts.output == "-" && isatty(fileno(stdout))) {
        std::fprintf(stderr,
                     "bsacdec: standard output is a terminal; redirect it to a file or "
                     "a pipe, or give -o FILE\n");
        return kExitUsage;
    }
    return decode_one(opts);
}

}  // namespace kqbsac::bsacdec
