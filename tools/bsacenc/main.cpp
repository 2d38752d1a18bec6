// SPDX-License-Identifier: BSD-2-Clause
// bsacenc: PCM WAV to ER BSAC, as an MP4/M4A/MOV/3GP or Matroska file, a
// T-DMB-style MPEG-TS, or a raw stream of concatenated frames with the AudioSpecificConfig beside
// it in hex. The output's kind follows its name (or --format); a name that says no known kind is
// refused rather than guessed.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "bsac/layer_layout.h"
#include "bsacenc/container_mux.h"
#include "bsacenc/resample.h"
#include "cli/exit_status.h"
#include "cli/output_file.h"
#include "cli/progress.h"
#include "kqbsac.h"
#include "writer/asc_writer.h"
#include "writer/mkv_writer.h"
#include "writer/pcm_encoder.h"
#include "writer/stream_encoder.h"
#include "writer/ts_writer.h"
#include "writer/wav_io.h"

namespace {

using namespace kqbsac::writer;
using namespace kqbsac::cli;
using namespace kqbsac::bsacenc;

constexpr const char *kVersion = KQ_BSAC_VERSION_STRING;  // the tools are released with the library

// The ranges and defaults here are written out by hand, so a change to the checks in parse_options
// or to a default must be repeated in this text. The exit status table is not part of it;
// parse_options appends that when it prints the help.
const char *usage_text() {
    return "usage: bsacenc INPUT.wav -o OUTPUT [options]\n"
           "\n"
           "Encodes a WAV file (16-, 24- or 32-bit integer PCM or float, mono or stereo,\n"
           "8000 to 48000 Hz) to MPEG-4 ER BSAC. INPUT '-' reads standard input.\n"
           "\n"
           "  -o, --output FILE  the output; its kind follows the name: .m4a .mp4 .m4b\n"
           "                     .mov .3gp (MP4 family, gapless), .mkv .mka (Matroska),\n"
           "                     .ts (MPEG-TS), .bsac .raw (raw frames); '-' writes a\n"
           "                     stream for a pipe to standard output: Matroska (MPEG-TS\n"
           "                     without libavformat), --format ts, or raw frames with\n"
           "                     --asc-out\n"
           "  --format NAME      m4a, mp4, mov, 3gp, mkv, ts or raw: the kind of an output\n"
           "                     whose name says none (/dev/null, out.bin)\n"
           "  --resample         convert a rate without band tables to the nearest one\n"
           "                     that has them (libswresample)\n"
           "  --rate KBPS        16 to 64 kbit/s per channel (default 48); above what the\n"
           "                     sampling rate allows, the highest allowed rate is used\n"
           "  --sba              segmented layers (sba_mode 1)\n"
           "  --no-ms            no M/S stereo (by default M/S where it saves bits)\n"
           "  --intensity-hz N   intensity stereo for the bands from N Hz up whose channels\n"
           "                     are nearly one signal (default 7000)\n"
           "  --no-intensity     no intensity stereo\n"
           "  --pns, --no-pns    noise substitution of noise-like bands above 4 kHz\n"
           "                     (default: from 48 kbit/s per channel)\n"
           "  --short-windows M  block switching: auto (default), never or always\n"
           "  --shaping S        noise shaping: quantiser steps follow the masking\n"
           "                     threshold with strength S, 0 to 1 (default 0: one step\n"
           "                     per channel and frame)\n"
           "  --no-shaping       the same as --shaping 0\n"
           "  --bandwidth HZ     coded audio bandwidth, 1000 to 24000 Hz (default: by the\n"
           "                     rate; never above half the sampling rate)\n"
           "  --tns              temporal noise shaping of short windows\n"
           "  --cbr              every frame of the rate's length (no bit reservoir)\n"
           "  --asc-out FILE     write the AudioSpecificConfig in hex ('-': standard output)\n"
           "  -q, --quiet        no summary line\n"
           "  -h, --help         this text\n"
           "  --version          the program's version\n"
           "\n";
}

// none means that no kind is known yet. parse_options does not let it through to the sink: it ends
// as one of the other values or as a usage error.
enum class OutFormat { none, mp4, m4a, mov, threegp, matroska, ts, raw };

struct FormatName {
    std::string_view name;  // --format value
    OutFormat format;
    const char *muxer;  // libavformat muxer; nullptr when not muxed by libavformat
};

// One entry for each OutFormat except none. The table gives the accepted --format values, the
// names used in the message about a conflicting name, and the muxer handed to container_begin. A
// null muxer also tells parse_options that the kind does not need libavformat.
constexpr FormatName kFormats[] = {
    {"m4a", OutFormat::m4a, "ipod"},          {"mp4", OutFormat::mp4, "mp4"},
    {"mov", OutFormat::mov, "mov"},           {"3gp", OutFormat::threegp, "3gp"},
    {"mkv", OutFormat::matroska, "matroska"}, {"ts", OutFormat::ts, nullptr},
    {"raw", OutFormat::raw, nullptr},
};

// The kind an output name says, by its extension.
OutFormat format_from_name(const std::string &path) {
    // The dot counts only in the last path component: "out.d/song" has its last dot before the
    // last slash, so it says no kind, while "out.d/song.MKV" gives "MKV", which is lowered to
    // "mkv" and found.
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return OutFormat::none;
    std::string ext = path.substr(dot + 1);
    // Only ASCII letters are lowered, so the result does not depend on the locale.
    for (char &c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // m4b is known here but is not a --format value. It shares the m4a kind, so "book.m4b --format
    // m4a" agrees, while "book.m4b --format mp4" is refused as a conflict.
    if (ext == "m4a" || ext == "m4b") return OutFormat::m4a;
    if (ext == "mp4") return OutFormat::mp4;
    if (ext == "mov") return OutFormat::mov;
    if (ext == "3gp") return OutFormat::threegp;
    if (ext == "mkv" || ext == "mka") return OutFormat::matroska;
    if (ext == "ts") return OutFormat::ts;
    if (ext == "bsac" || ext == "raw") return OutFormat::raw;
    return OutFormat::none;
}

// Finds the table entry by a linear search. none has no entry and would fall through to the first
// one, so callers rule it out before they ask.
const FormatName &format_entry(OutFormat f) {
    for (const FormatName &n : kFormats)
        if (n.format == f) return n;
    return kFormats[0];
}

// What the command line said, before the input is known. pns and intensity stay -1 when no option
// set them; run settles them into enc after the rate has been limited to what the input allows.
struct Options {
    std::string input, output, asc_out;
    OutFormat format = OutFormat::none;
    bool rate_given = false;
    int pns = -1;        // --pns 1, --no-pns 0, else by the rate
    int intensity = -1;  // --intensity-hz N, --no-intensity 0, else kIntensityHz
    bool quiet = false;
    bool resample = false;
    EncoderOptions enc;
};

// Reads a whole decimal number within lo to hi, and leaves *out alone on failure. "48" passes;
// "48k" stops at the k and fails; a number too large for long sets errno and fails. The empty
// string needs its own test, because strtol then leaves end at the terminator as if all had been
// read. The bounds must fit in int32_t for the cast to keep the value.
bool parse_int(const std::string &s, long lo, long hi, int32_t *out) {
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end != '\0' || errno != 0 || v < lo || v > hi) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

// Parses the command line: -1 to go on, else the exit status (after --help,
// --version or an error, said on stdout or stderr).
int parse_options(int argc, char **argv, Options &o) {
    // Says the reason and yields the usage status, so that each check can return in one statement.
    auto bad = [](const std::string &why) {
        std::fprintf(stderr, "bsacenc: %s (see bsacenc --help)\n", why.c_str());
        return static_cast<int>(kExitUsage);
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::string name = arg, value;
        bool inline_value = false;
        // Only long options are split, at the first '=': "--asc-out=a=b" gives the name
        // "--asc-out" and the value "a=b". Something like "-o=x" stays whole and ends as an
        // unknown option.
        if (arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
            name = arg.substr(0, arg.find('='));
            value = arg.substr(arg.find('=') + 1);
            inline_value = true;
        }
        // Takes the value from after the '=' or from the next argument, and in the second case
        // moves i on so that the loop does not see the value again. The next argument is taken
        // whatever it looks like, which is what lets "-o -" work.
        auto take = [&]() {
            if (inline_value) return true;
            if (i + 1 >= argc) return false;
            value = argv[++i];
            return true;
        };
        auto valued = [&](const char *n) { return name == n; };
        // Each option whose branch below reads value must be listed here. One left out would see
        // an empty value in the form "--name value" and be refused in the form "--name=value".
        if (valued("-o") || valued("--output") || valued("--rate") || valued("--intensity-hz") ||
            valued("--short-windows") || valued("--asc-out") || valued("--format") ||
            valued("--shaping") || valued("--bandwidth")) {
            if (!take()) return bad(name + " needs a value");
        } else if (inline_value) {
            return bad(name + " takes no value");
        }
        if (name == "-o" || name == "--output") {
            if (value.empty()) return bad("the output file name is empty");
            o.output = value;
        } else if (name == "--rate") {
            if (!parse_int(value, 16, 64, &o.enc.rate_kbps))
                return bad(
                    "--rate wants a whole number of kbit/s per channel from 16 to 64, "
                    "not '" +
                    value + "'");
            o.rate_given = true;
        } else if (name == "--sba") {
            o.enc.sba = true;
        } else if (name == "--no-ms") {
            o.enc.ms = false;
        } else if (name == "--intensity-hz") {
            if (!parse_int(value, 1, 48000, &o.enc.intensity_hz))
                return bad("--intensity-hz wants 1 to 48000, not '" + value + "'");
            // The choice is kept apart from enc, since run overwrites enc.intensity_hz from it. Of
            // --intensity-hz and --no-intensity, the later one on the command line wins.
            o.intensity = o.enc.intensity_hz;
        } else if (name == "--no-intensity") {
            o.intensity = 0;
        } else if (name == "--pns" || name == "--no-pns") {
            o.pns = name == "--pns";
        } else if (name == "--shaping") {
            char *end = nullptr;
            const double v = std::strtod(value.c_str(), &end);
            // The range test is written as a negation so that "nan", which strtod accepts, is
            // refused too: each comparison with a NaN is false.
            if (value.empty() || *end != '\0' || !(v >= 0 && v <= 1))
                return bad("--shaping wants a strength from 0 to 1, not '" + value + "'");
            o.enc.shaping = v;
        } else if (name == "--no-shaping") {
            o.enc.shaping = 0;
        } else if (name == "--bandwidth") {
            if (!parse_int(value, 1000, 24000, &o.enc.bandwidth_hz))
                return bad("--bandwidth wants 1000 to 24000 Hz, not '" + value + "'");
        } else if (name == "--tns") {
            o.enc.tns = true;
        } else if (name == "--cbr") {
            o.enc.reservoir = false;
        } else if (name == "--short-windows") {
            if (value == "auto")
                o.enc.short_windows = ShortWindows::kAuto;
            else if (value == "never")
                o.enc.short_windows = ShortWindows::kNever;
            else if (value == "always")
                o.enc.short_windows = ShortWindows::kAlways;
            else
                return bad("--short-windows takes auto, never or always, not '" + value + "'");
        } else if (name == "--asc-out") {
            if (value.empty()) return bad("the --asc-out file name is empty");
            o.asc_out = value;
        } else if (name == "--format") {
            // Cleared first, so that an unknown name is noticed even when an earlier --format had
            // set a kind.
            o.format = OutFormat::none;
            for (const FormatName &f : kFormats)
                if (f.name == value) o.format = f.format;
            if (o.format == OutFormat::none)
                return bad("--format takes m4a, mp4, mov, 3gp, mkv, ts or raw, not '" + value +
                           "'");
        } else if (name == "-q" || name == "--quiet") {
            o.quiet = true;
        } else if (name == "--resample") {
            // Checked while parsing, so that a build without the library says so before any file
            // is opened.
            if (!resampling_built())
                return bad("--resample needs libswresample, which this bsacenc was built without");
            o.resample = true;
        } else if (name == "-h" || name == "--help") {
            // Help and version end the parsing at once: errors in earlier arguments are reported
            // first, and later arguments are not looked at. The status also tells whether the text
            // could be written.
            const std::string text = std::string(usage_text()) + kEncoderExitTable;
            return print_or_complain("bsacenc", text.c_str()) ? kExitOk : kExitOutput;
        } else if (name == "--version") {
            const std::string text =
                std::string("bsacenc ") + kVersion + " (library " + KQ_BSAC_VERSION_STRING + ")\n";
            // The length test lets a lone "-" through to the next branch, where it becomes the
            // input name for standard input.
            return print_or_complain("bsacenc", text.c_str()) ? kExitOk : kExitOutput;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return bad("unknown option " + arg);
        } else if (o.input.empty()) {
            o.input = arg;
        } else {
            return bad("more than one input (" + o.input + ", " + arg + ")");
        }
    }
    if (o.input.empty()) return bad("no input file");
    if (o.output.empty()) return bad("no output: give -o FILE (or -o - for standard output)");
    if (o.output == "-" && o.asc_out == "-")
        return bad("-o and --asc-out cannot both be standard output");
    // Either output may be the one that goes to standard output, so the terminal test covers both.
    if ((o.output == "-" || o.asc_out == "-") && isatty(STDOUT_FILENO))
        return bad(
            "standard output is a terminal; redirect it to a file or a pipe, or give a "
            "file name");
    if (o.output == "-") {
        // A pipe gets a stream that carries its configuration and can be
        // read as it arrives: Matroska where this build reads it back
        // (libavformat), else MPEG-TS; raw frames when asked for, or when
        // the configuration goes to a file of its own.
        if (o.format == OutFormat::none)
            o.format = !o.asc_out.empty()         ? OutFormat::raw
                       : container_output_built() ? OutFormat::matroska
                                                  : OutFormat::ts;
        // This can only refuse an explicit --format, since the default chosen above is one of the
        // three kinds allowed.
        if (o.format != OutFormat::raw && o.format != OutFormat::matroska &&
            o.format != OutFormat::ts)
            return bad(
                "MP4 needs a file it can come back to; standard output takes Matroska "
                "(the default), --format ts or --format raw");
        // Raw frames do not carry their configuration, and here there is no output name to place
        // it beside. The default above picks raw only when --asc-out is given, so this too
        // concerns an explicit --format raw.
        if (o.format == OutFormat::raw && o.asc_out.empty())
            return bad("raw frames on standard output need --asc-out FILE for the configuration");
    }
    // Standard output has no name to read a kind from, so it cannot conflict with --format.
    const OutFormat named = o.output == "-" ? OutFormat::none : format_from_name(o.output);
    if (o.format != OutFormat::none && named != OutFormat::none && named != o.format)
        return bad("the name " + o.output + " says " + std::string(format_entry(named).name) +
                   ", --format says " + std::string(format_entry(o.format).name) +
                   "; give a name that agrees, or leave out --format");
    if (o.format == OutFormat::none) o.format = named;
    if (o.format == OutFormat::none)
        return bad("cannot tell the output's kind from its name " + o.output +
                   ": use .m4a, .mp4, .m4b, .mov, .3gp, .mkv, .mka, .ts, .bsac or .raw, or "
                   "--format");
    // The exception is Matroska on standard output, which sink_begin gives to the project's own
    // streaming writer although the table names a libavformat muxer for it.
    if (format_entry(o.format).muxer != nullptr && !container_output_built() &&
        !(o.format == OutFormat::matroska && o.output == "-"))
        return bad(
            "container output needs libavformat, which this bsacenc was built without; "
            "write a raw stream (.bsac)");
    // Made here, before run opens anything, so that neither output can replace the WAV file that
    // is still to be read.
    for (const std::string *out : {&o.output, &o.asc_out}) {
        if (out->empty()) continue;
        if (same_file(o.input, *out))
            return bad("the output " + *out + " is the input " +
                       (o.input == "-" ? std::string("(standard input)") : o.input) +
                       "; refusing to overwrite it");
    }
    if (!o.asc_out.empty() && o.asc_out != "-" && same_file(o.asc_out, o.output))
        return bad("--asc-out and -o name the same file");
    // Exit statuses are not negative, so -1 cannot be mistaken for one; run goes on only when the
    // result is below 0.
    return -1;
}

// The form used in the summary line. The --asc-out file gets the same digits without the 0x and
// with a newline.
std::string config_text(const std::vector<uint8_t> &asc) { return "0x" + to_hex(asc); }

// The input, read a piece at a time; with --resample, converted a block at
// a time as it is read.
struct PcmSource {
    WavReader reader;
    Resampler *resampler = nullptr;
    int32_t in_block = 4096;         // input sample frames read per conversion
    std::vector<int16_t> converted;  // resampled, not yet handed out
    size_t converted_at = 0;         // sample frames of `converted` handed out
    bool ended = false;              // the resampler has given its tail
    int64_t read_frames = 0;         // input sample frames read, at the input's rate
    int32_t input_rate = 0;
    int32_t sampling_rate = 0, channels = 0;
    int64_t declared_frames = -1;
};

// The resampler pointer is cleared because read_source takes null to mean that there is nothing to
// convert.
void close_source(PcmSource &src) {
    wav_reader_close(src.reader);
    resampler_free(src.resampler);
    src.resampler = nullptr;
}

// 0, or an exit status with the line said.
int open_source(const Options &o, const std::string &in_name, PcmSource &src) {
    std::string error;
    bool unsupported = false;
    if (wav_reader_open(src.reader, o.input, &error, &unsupported, o.resample) != 0) {
        std::fprintf(stderr, "bsacenc: %s: %s\n", in_name.c_str(), error.c_str());
        return unsupported ? kExitNotBsac : kExitInput;
    }
    src.sampling_rate = src.input_rate = src.reader.sampling_rate;
    src.channels = src.reader.channels;
    src.declared_frames = src.reader.declared_frames;
    const int32_t encodable = nearest_encodable_rate(src.sampling_rate);
    // An encodable rate is read directly even when --resample was given.
    if (encodable == src.sampling_rate) return 0;
    src.resampler = resampler_open(src.channels, src.sampling_rate, encodable, &error);
    if (src.resampler == nullptr) {
        std::fprintf(stderr, "bsacenc: %s: %s\n", in_name.c_str(), error.c_str());
        close_source(src);
        return kExitConfig;
    }
    if (!o.quiet)
        std::fprintf(stderr, "bsacenc: %s: resampling %d Hz to %d Hz\n", in_name.c_str(),
                     src.sampling_rate, encodable);
    // About 4096 frames out per block, however far the rate goes up.
    src.in_block = static_cast<int32_t>(
        std::clamp<int64_t>(int64_t{4096} * src.sampling_rate / encodable, 1, 4096));
    // A negative length means that it is not known, and must stay negative rather than be
    // converted.
    if (src.declared_frames >= 0)
        src.declared_frames = resampled_length(src.declared_frames, src.sampling_rate, encodable);
    // Set last: the block size and the length above still need the file's rate.
    src.sampling_rate = encodable;
    return 0;
}

// Gives up to max_frames sample frames, interleaved, and returns their number; 0 is the end of the
// input and -1 a failure with *error set. out must have room for max_frames times the channel
// count.
int64_t read_source(PcmSource &src, int16_t *out, int64_t max_frames, std::string *error) {
    if (src.resampler == nullptr) return wav_reader_read(src.reader, out, max_frames, error);
    std::vector<int16_t> &c = src.converted;
    // Refills only once everything converted has been handed out. It has to loop, because a
    // resampler may swallow a block and give nothing yet; a single pass would then return 0, which
    // the caller takes for the end.
    while (src.converted_at * src.channels == c.size() && !src.ended) {
        c.clear();
        src.converted_at = 0;
        // Room for in_block's upper limit of 4096 frames in two channels.
        int16_t block[4096 * 2];
        const int64_t n = wav_reader_read(src.reader, block, src.in_block, error);
        if (n < 0) return -1;
        src.read_frames += n;
        // An empty read is the end of the file, so the resampler is asked for its tail. ended then
        // stops the loop, so the tail is asked for once.
        const int rc = n > 0 ? resampler_push(src.resampler, block, n, &c, error)
                             : resampler_finish(src.resampler, &c, error);
        if (rc != 0) return -1;
        src.ended = n == 0;
    }
    // With 5000 stereo frames converted and max_frames 4096, the first call copies 4096 and the
    // next the remaining 904; the call after that refills. converted_at counts frames while c
    // counts single samples, hence the division here and the multiplication in the copy.
    const int64_t left = static_cast<int64_t>(c.size() / src.channels - src.converted_at);
    const int64_t n = std::min(left, max_frames);
    std::copy_n(c.begin() + static_cast<std::ptrdiff_t>(src.converted_at * src.channels),
                n * src.channels, out);
    src.converted_at += static_cast<size_t>(n);
    return n;
}

// Where the frames go, each as it comes: raw frames, a Matroska stream, a
// transport stream, or a container through libavformat.
struct Sink {
    OutFormat format = OutFormat::none;
    bool own_matroska = false;  // our streaming Matroska writer (standard output)
    OutputFile out;
    MkvWriter mkv;
    ContainerMux *mux = nullptr;
    TsMux *ts = nullptr;
    std::string error;
};

// The pointers are cleared because this can run twice: run frees the writers after sink_end, and a
// later failure to finish or commit the file comes here again through discard_all.
void sink_free(Sink &s) {
    container_free(s.mux);
    s.mux = nullptr;
    ts_mux_free(s.ts);
    s.ts = nullptr;
}

// errno is read straight after the short write, before another call can change it. stdio buffers
// the data, so a full disk may show only at a later write or when the file is flushed.
bool put_bytes(Sink &s, const uint8_t *data, size_t n) {
    if (n == 0 || std::fwrite(data, 1, n, s.out.file) == n) return true;
    s.error = std::strerror(errno);
    return false;
}

// Opens the output before any writer is set up, since the writers need its FILE or its path.
// streamed is true for the kinds whose bytes pass through put_bytes, and false when libavformat
// opens the file itself.
bool sink_begin(Sink &s, const Options &o, const StreamEncoder &e) {
    s.format = o.format;
    s.own_matroska = o.format == OutFormat::matroska && o.output == "-";
    const bool streamed = o.format == OutFormat::raw || o.format == OutFormat::ts || s.own_matroska;
    if (!output_open(s.out, o.output, streamed, s.error)) return false;
    if (o.format == OutFormat::raw) return true;
    if (o.format == OutFormat::ts) {
        // Frames are frame_length bytes on average and max_frame_length at
        // most: what the ES_Descriptor says of the stream is known before
        // the first.
        const uint64_t bytes = static_cast<uint64_t>(e.frame_length);
        s.ts = ts_mux_begin({TsAudioStream{e.asc, nullptr, e.sampling_rate}},
                            {TsUnitStats{1, bytes, static_cast<size_t>(e.max_frame_length)}},
                            TsOptions{});
        if (s.ts == nullptr) s.error = "the stream cannot be carried in a transport stream";
        return s.ts != nullptr;
    }
    // mkv_frame and mkv_end are given no callback of their own, so the writer keeps this one,
    // which refers to s. The Sink must therefore stay at the same address until mkv_end is done.
    if (s.own_matroska)
        return mkv_begin(
            s.mkv, [&s](const uint8_t *d, size_t n) { return put_bytes(s, d, n); }, e.asc,
            e.sampling_rate, e.channels, 1024);
    // The muxer name cannot be null here: raw and ts, the two entries without one, have returned
    // above.
    s.mux = container_begin(output_write_path(s.out), format_entry(o.format).muxer, e.asc,
                            e.sampling_rate, e.channels, &s.error);
    return s.mux != nullptr;
}

// Takes one encoded frame. Raw frames are written back to back with nothing between them; the
// libavformat path holds each frame until the next arrives or container_finish is called.
bool sink_frame(Sink &s, const std::vector<uint8_t> &frame) {
    switch (s.format) {
        case OutFormat::raw:
            return put_bytes(s, frame.data(), frame.size());
        case OutFormat::ts: {
            // Stream 0 is the single audio stream declared in sink_begin. The finished packets are
            // taken out after each frame, so that they do not gather in memory and a pipe gets
            // them as they come.
            if (!ts_mux_unit(s.ts, 0, frame))
                return s.error = "a frame too long for a transport stream", false;
            const std::vector<uint8_t> bytes = ts_mux_take(s.ts);
            return put_bytes(s, bytes.data(), bytes.size());
        }
        default:
            if (s.own_matroska) return mkv_frame(s.mkv, frame.data(), frame.size());
            return container_frame(s.mux, frame, &s.error);
    }
}

// Finishes the data (the output is complete, not yet committed).
bool sink_end(Sink &s, const StreamEncoder &e) {
    // The samples at the end that are not input. The first 1024 are the lead-in and do not count:
    // 4 frames for 3000 input samples give 4096 - 1024 - 3000 = 72.
    const int64_t padding = 1024 * e.frames - 1024 - e.input_samples;
    if (s.format == OutFormat::ts) {
        // Finishing can leave more bytes in the multiplexer, so they have to be taken and written
        // once more.
        ts_mux_finish(s.ts);
        const std::vector<uint8_t> bytes = ts_mux_take(s.ts);
        return put_bytes(s, bytes.data(), bytes.size());
    }
    if (s.own_matroska) return mkv_end(s.mkv, padding);
    // container_finish gets the input's length rather than the padding, and works out the last
    // packet's duration or padding itself.
    if (s.mux != nullptr) return container_finish(s.mux, e.input_samples, &s.error);
    return true;
}

// The whole encoding in order: options, source, rate limits, encoder, configuration file, sink,
// the loop over blocks, then finishing and committing. Nothing is written before the encoder has
// accepted the settings, and an existing file is not replaced by the main output until the
// encoding has succeeded.
int run(int argc, char **argv) {
    Options o;
    const int parsed = parse_options(argc, argv, o);
    if (parsed >= 0) return parsed;
    const std::string in_name = o.input == "-" ? "standard input" : o.input;
    const std::string out_name = o.output == "-" ? "standard output" : o.output;
    PcmSource src;
    if (const int rc = open_source(o, in_name, src); rc != 0) return rc;
    const int32_t top = max_rate_kbps(src.sampling_rate, src.channels);
    // Applies to the default rate as well as to one given with --rate. The notice appears even
    // with --quiet, since the result differs from what was asked.
    if (o.enc.rate_kbps > top) {
        std::fprintf(
            stderr, "bsacenc: %d kbit/s per channel is more than %d Hz %s allows; using %d\n",
            o.enc.rate_kbps, src.sampling_rate, src.channels == 1 ? "mono" : "stereo", top);
        o.enc.rate_kbps = top;
    }
    // Must follow the limit above: a rate cut below the threshold also turns noise substitution
    // off, unless --pns asked for it.
    o.enc.pns = o.pns < 0 ? o.enc.rate_kbps >= kNoiseSubstitutionKbps : o.pns == 1;
    o.enc.intensity_hz = o.intensity < 0 ? kIntensityHz : o.intensity;
    std::string error;
    StreamEncoder enc;
    if (stream_encoder_open(enc, src.sampling_rate, src.channels, o.enc, &error) != 0) {
        std::fprintf(stderr, "bsacenc: %s: %s\n", in_name.c_str(), error.c_str());
        return kExitConfig;
    }
    // Reasons reach this point as text, so a closed pipe is recognised by comparing with the
    // system's message for EPIPE. The exit status is the same whether or not the line is printed.
    auto cannot_write = [](const std::string &name, const std::string &why) {
        // A reader that closed the pipe has what it wanted; say so only to a
        // person.
        if (why != std::strerror(EPIPE) || isatty(STDERR_FILENO))
            std::fprintf(stderr, "bsacenc: %s: cannot write: %s\n", name.c_str(), why.c_str());
        return static_cast<int>(kExitOutput);
    };
    // The configuration file: beside a pipe it is complete before the first
    // frame, so that a reader at the other end finds it; otherwise it is
    // committed with the main output, once both are complete.
    OutputFile asc_out;
    const std::string hex = to_hex(enc.asc) + "\n";
    if (!o.asc_out.empty()) {
        // The write is tried only if the file could be opened. When error is still empty
        // afterwards, it was the write that failed, and errno has the reason.
        bool ok = output_open(asc_out, o.asc_out, true, error) &&
                  std::fwrite(hex.data(), 1, hex.size(), asc_out.file) == hex.size();
        if (!ok && error.empty()) error = std::strerror(errno);
        if (ok && o.output == "-") ok = output_commit(asc_out, error);
        if (!ok) {
            output_discard(asc_out);
            return cannot_write(o.asc_out, error);
        }
    }
    Sink sink;
    // A failure leaves every earlier file as it was.
    auto discard_all = [&] {
        sink_free(sink);
        output_discard(sink.out);
        output_discard(asc_out);
    };
    auto give_up = [&](const std::string &why) {
        discard_all();
        return cannot_write(out_name, why);
    };
    if (!sink_begin(sink, o, enc)) return give_up(sink.error);
    Progress progress;
    // Both numbers are at the encoder's rate: 480000 declared frames at 48000 Hz make 10 seconds.
    // -1 stands for an input that does not say its length.
    const double total = src.declared_frames >= 0
                             ? static_cast<double>(src.declared_frames) / src.sampling_rate
                             : -1;
    progress_start(progress, stderr, progress_wanted(stderr, o.quiet, total), total);
    // Called by the encoder for each finished frame. Returning false reports that the output
    // failed; the reason stays in sink.error for the checks after the loop.
    const FrameSink to_sink = [&](const std::vector<uint8_t> &frame) {
        if (!sink_frame(sink, frame)) return false;
        progress_update(progress, static_cast<double>(enc.frames) * 1024 / src.sampling_rate);
        return true;
    };
    std::vector<int16_t> block(static_cast<size_t>(4096 * src.channels));
    int64_t n;
    // Three ways out: n is 0 at the end of the input, negative after a read error, and still
    // positive when the encoder or the output failed. The checks below rely on n keeping that
    // value.
    while ((n = read_source(src, block.data(), 4096, &error)) > 0)
        if (stream_encoder_push(enc, block.data(), n, to_sink) != 0) break;
    close_source(src);
    // The encoder is flushed only after a complete, non-empty input. Flushing sends more frames
    // through to_sink, so an output failure can still arise here.
    const bool encoded =
        n == 0 && enc.input_samples > 0 && stream_encoder_finish(enc, to_sink) == 0;
    progress_finish(progress, static_cast<double>(enc.input_samples) / src.sampling_rate);
    if (n < 0) {
        std::fprintf(stderr, "bsacenc: %s: %s\n", in_name.c_str(), error.c_str());
        discard_all();
        return kExitInput;
    }
    // read_frames is counted only on the resampling path, so a positive count with no encoder
    // input means that the samples were lost to the conversion and that the file was not empty.
    if (enc.input_samples == 0 && src.read_frames > 0) {
        // Shorter than half the filter: libswresample gives nothing.
        std::fprintf(stderr, "bsacenc: %s: %lld samples at %d Hz are too few to resample\n",
                     in_name.c_str(), static_cast<long long>(src.read_frames), src.input_rate);
        discard_all();
        return kExitNotBsac;
    }
    if (enc.input_samples == 0) {
        std::fprintf(stderr, "bsacenc: %s: the WAV file holds no samples\n", in_name.c_str());
        discard_all();
        return kExitNotBsac;
    }
    if (!encoded) {
        // A reason in sink.error means that the output failed and the encoder stopped because of
        // it; otherwise the encoder's own error is the cause. The two end with different exit
        // statuses.
        if (!sink.error.empty()) return give_up(sink.error);
        std::fprintf(stderr, "bsacenc: %s: %s\n", in_name.c_str(), enc.error.c_str());
        discard_all();
        return kExitConfig;
    }
    if (!sink_end(sink, enc)) return give_up(sink.error);
    // The data is complete, so the writers go before the file is finished: nothing may still hold
    // or write to it from here on.
    sink_free(sink);
    // Every output complete: only now does any of them replace a file.
    if (!output_finish(sink.out, error)) return give_up(error);
    // Both files are finished before either is committed, so that a failure to complete the
    // configuration still leaves the main output uncommitted.
    if (asc_out.file != nullptr && !output_finish(asc_out, error)) {
        discard_all();
        return cannot_write(o.asc_out, error);
    }
    if (!output_commit(sink.out, error)) return give_up(error);
    if (!asc_out.temp.empty() && !output_commit(asc_out, error))
        return cannot_write(o.asc_out, error);
    if (!o.quiet) {
        // Counted at the encoder's rate, after any resampling, so dividing by src.sampling_rate
        // gives the true duration. The summary goes to stderr, where it cannot mix with a stream
        // on standard output.
        const int64_t samples = enc.input_samples;
        std::fprintf(stderr,
                     "bsacenc: %s: %.2f s of %d Hz %s at %d kbit/s per channel in %lld frames "
                     "(%d with short windows, %d quiet enough to leave room); "
                     "AudioSpecificConfig %s\n",
                     out_name.c_str(), static_cast<double>(samples) / src.sampling_rate,
                     src.sampling_rate, src.channels == 1 ? "mono" : "stereo", o.enc.rate_kbps,
                     static_cast<long long>(enc.frames), enc.short_frames, enc.complete_frames,
                     config_text(enc.asc).c_str());
    }
    return kExitOk;
}

}  // namespace

int main(int argc, char **argv) {
    // Installed before run opens any output, so that the handling is in place by the time there
    // are unfinished files.
    install_signal_handling();
    return run(argc, argv);
}
