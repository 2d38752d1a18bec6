// SPDX-License-Identifier: BSD-2-Clause
// bsacenc: PCM WAV to ER BSAC, as an MP4/M4A/MOV/3GP or Matroska file, a
// T-DMB-style MPEG-TS, or a raw stream of concatenated frames with the AudioSpecificConfig beside
// it in hex. The output's kind follows its name (or --format); a name that says no known kind is
// refused rather than guessed.
#include <unistd.h>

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
#include "kqbsac.h"
#include "writer/asc_writer.h"
#include "writer/pcm_encoder.h"
#include "writer/ts_writer.h"
#include "writer/wav_io.h"

namespace {

using namespace kqbsac::writer;
using namespace kqbsac::cli;
using namespace kqbsac::bsacenc;

constexpr const char *kVersion = KQ_BSAC_VERSION_STRING;  // the tools are released with the library

const char *usage_text() {
    return "usage: bsacenc INPUT.wav -o OUTPUT [options]\n"
           "\n"
           "Encodes a WAV file (16-, 24- or 32-bit integer PCM or float, mono or stereo,\n"
           "8000 to 48000 Hz) to MPEG-4 ER BSAC. INPUT '-' reads standard input.\n"
           "\n"
           "  -o, --output FILE  the output; its kind follows the name: .m4a .mp4 .m4b\n"
           "                     .mov .3gp (MP4 family, gapless), .mkv .mka (Matroska),\n"
           "                     .ts (MPEG-TS), .bsac .raw (raw frames); '-' writes raw\n"
           "                     frames to standard output (needs --asc-out)\n"
           "  --format NAME      m4a, mp4, mov, 3gp, mkv, ts or raw: the kind of an output\n"
           "                     whose name says none (/dev/null, out.bin)\n"
           "  --resample         convert a rate without band tables to the nearest one\n"
           "                     that has them (libswresample)\n"
           "  --rate KBPS        16 to 64 kbit/s per channel (default 48); above what the\n"
           "                     sampling rate allows, the highest allowed rate is used\n"
           "  --sba              segmented layers (sba_mode 1)\n"
           "  --no-ms            no M/S stereo\n"
           "  --intensity-hz N   intensity stereo for bands from N Hz up\n"
           "  --pns              noise substitution of noise-like bands above 4 kHz\n"
           "  --short-windows M  block switching: auto (default), never or always\n"
           "  --asc-out FILE     write the AudioSpecificConfig in hex ('-': standard output)\n"
           "  -q, --quiet        no summary line\n"
           "  -h, --help         this text\n"
           "  --version          the program's version\n"
           "\n";
}

enum class OutFormat { none, mp4, m4a, mov, threegp, matroska, ts, raw };

struct FormatName {
    std::string_view name;  // --format value
    OutFormat format;
    const char *muxer;  // libavformat muxer; nullptr when not muxed by libavformat
};

constexpr FormatName kFormats[] = {
    {"m4a", OutFormat::m4a, "ipod"},          {"mp4", OutFormat::mp4, "mp4"},
    {"mov", OutFormat::mov, "mov"},           {"3gp", OutFormat::threegp, "3gp"},
    {"mkv", OutFormat::matroska, "matroska"}, {"ts", OutFormat::ts, nullptr},
    {"raw", OutFormat::raw, nullptr},
};

// The kind an output name says, by its extension.
OutFormat format_from_name(const std::string &path) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return OutFormat::none;
    std::string ext = path.substr(dot + 1);
    for (char &c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (ext == "m4a" || ext == "m4b") return OutFormat::m4a;
    if (ext == "mp4") return OutFormat::mp4;
    if (ext == "mov") return OutFormat::mov;
    if (ext == "3gp") return OutFormat::threegp;
    if (ext == "mkv" || ext == "mka") return OutFormat::matroska;
    if (ext == "ts") return OutFormat::ts;
    if (ext == "bsac" || ext == "raw") return OutFormat::raw;
    return OutFormat::none;
}

const FormatName &format_entry(OutFormat f) {
    for (const FormatName &n : kFormats)
        if (n.format == f) return n;
    return kFormats[0];
}

struct Options {
    std::string input, output, asc_out;
    OutFormat format = OutFormat::none;
    bool rate_given = false;
    bool quiet = false;
    bool resample = false;
    EncoderOptions enc;
};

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
    auto bad = [](const std::string &why) {
        std::fprintf(stderr, "bsacenc: %s (see bsacenc --help)\n", why.c_str());
        return static_cast<int>(kExitUsage);
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::string name = arg, value;
        bool inline_value = false;
        if (arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
            name = arg.substr(0, arg.find('='));
            value = arg.substr(arg.find('=') + 1);
            inline_value = true;
        }
        auto take = [&]() {
            if (inline_value) return true;
            if (i + 1 >= argc) return false;
            value = argv[++i];
            return true;
        };
        auto valued = [&](const char *n) { return name == n; };
        if (valued("-o") || valued("--output") || valued("--rate") || valued("--intensity-hz") ||
            valued("--short-windows") || valued("--asc-out") || valued("--format")) {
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
        } else if (name == "--pns") {
            o.enc.pns = true;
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
            o.format = OutFormat::none;
            for (const FormatName &f : kFormats)
                if (f.name == value) o.format = f.format;
            if (o.format == OutFormat::none)
                return bad("--format takes m4a, mp4, mov, 3gp, mkv, ts or raw, not '" + value +
                           "'");
        } else if (name == "-q" || name == "--quiet") {
            o.quiet = true;
        } else if (name == "--resample") {
            if (!resampling_built())
                return bad("--resample needs libswresample, which this bsacenc was built without");
            o.resample = true;
        } else if (name == "-h" || name == "--help") {
            std::fputs(usage_text(), stdout);
            std::fputs(kExitTable, stdout);
            return kExitOk;
        } else if (name == "--version") {
            std::printf("bsacenc %s (library %s)\n", kVersion, KQ_BSAC_VERSION_STRING);
            return kExitOk;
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
    if ((o.output == "-" || o.asc_out == "-") && isatty(STDOUT_FILENO))
        return bad(
            "standard output is a terminal; redirect it to a file or a pipe, or give a "
            "file name");
    if (o.output == "-") {
        if (o.format != OutFormat::none && o.format != OutFormat::raw)
            return bad("standard output takes raw frames only (--format raw)");
        o.format = OutFormat::raw;
        if (o.asc_out.empty())
            return bad("raw frames on standard output need --asc-out FILE for the configuration");
    }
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
    if (format_entry(o.format).muxer != nullptr && !container_output_built())
        return bad(
            "container output needs libavformat, which this bsacenc was built without; "
            "write a raw stream (.bsac)");
    for (const std::string *out : {&o.output, &o.asc_out}) {
        if (out->empty()) continue;
        if (same_file(o.input, *out))
            return bad("the output " + *out + " is the input " +
                       (o.input == "-" ? std::string("(standard input)") : o.input) +
                       "; refusing to overwrite it");
    }
    if (!o.asc_out.empty() && o.asc_out != "-" && same_file(o.asc_out, o.output))
        return bad("--asc-out and -o name the same file");
    return -1;
}

// The highest rate per channel whose frames fit in 512 bytes.
int32_t max_rate_kbps(int32_t sampling_rate, int32_t channels) {
    kqbsac::LayerInfo budget[kqbsac::kLayerRecords];
    kqbsac::build_layer_budget(sampling_rate, channels, 1024, budget);
    int32_t top = 16;
    while (top < 64 && budget[top + 1 - 16].budget_bits / 8 <= 512) ++top;
    return top;
}

bool write_stream(OutputFile &out, const void *data, size_t n, std::string &error) {
    if (n == 0 || std::fwrite(data, 1, n, out.file) == n) return true;
    error = std::strerror(errno);
    return false;
}

// Writes the raw frames (or the hex configuration) to path: false with
// error set when it cannot be written.
bool write_plain(const std::string &path, const EncodedStream *frames, const std::string *text,
                 std::string &error) {
    OutputFile out;
    if (!output_open(out, path, true, error)) return false;
    bool ok = true;
    if (frames != nullptr)
        for (const auto &f : frames->frames)
            if (!(ok = write_stream(out, f.data(), f.size(), error))) break;
    if (text != nullptr) ok = write_stream(out, text->data(), text->size(), error);
    if (!ok) {
        output_discard(out);
        return false;
    }
    return output_commit(out, error);
}

int run(int argc, char **argv) {
    Options o;
    const int parsed = parse_options(argc, argv, o);
    if (parsed >= 0) return parsed;
    const std::string in_name = o.input == "-" ? "standard input" : o.input;
    std::string error;
    WavData wav;
    bool unsupported = false;
    if (read_wav_file(o.input, &wav, &error, &unsupported, o.resample) != 0) {
        std::fprintf(stderr, "bsacenc: %s: %s\n", in_name.c_str(), error.c_str());
        return unsupported ? kExitNotBsac : kExitInput;
    }
    if (wav.frames() == 0) {
        std::fprintf(stderr, "bsacenc: %s: the WAV file holds no samples\n", in_name.c_str());
        return kExitNotBsac;
    }
    const int32_t encodable = nearest_encodable_rate(wav.sampling_rate);
    if (encodable != wav.sampling_rate) {
        if (!o.quiet)
            std::fprintf(stderr, "bsacenc: %s: resampling %d Hz to %d Hz\n", in_name.c_str(),
                         wav.sampling_rate, encodable);
        if (resample_pcm(wav, encodable, &error) != 0) {
            std::fprintf(stderr, "bsacenc: %s: %s\n", in_name.c_str(), error.c_str());
            return kExitConfig;
        }
    }
    const int32_t top = max_rate_kbps(wav.sampling_rate, wav.channels);
    if (o.enc.rate_kbps > top) {
        std::fprintf(
            stderr, "bsacenc: %d kbit/s per channel is more than %d Hz %s allows; using %d\n",
            o.enc.rate_kbps, wav.sampling_rate, wav.channels == 1 ? "mono" : "stereo", top);
        o.enc.rate_kbps = top;
    }
    EncodedStream s;
    if (encode_pcm(wav, o.enc, &s, &error) != 0) {
        std::fprintf(stderr, "bsacenc: %s: %s\n", in_name.c_str(), error.c_str());
        return kExitConfig;
    }
    const std::string out_name = o.output == "-" ? "standard output" : o.output;
    const FormatName &format = format_entry(o.format);
    bool ok = false;
    if (o.format == OutFormat::raw) {
        ok = write_plain(o.output, &s, nullptr, error);
    } else {
        // A muxer writes the file itself: a T-DMB-style TS (writer/ts_writer.h)
        // in the form every common demuxer reads, its PES time stamps carrying
        // the timing and the lead-in frame kept, or a container through
        // libavformat.
        OutputFile out;
        ok = output_open(out, o.output, false, error);
        if (ok) {
            const std::string &path = output_write_path(out);
            ok = (o.format == OutFormat::ts
                      ? write_tdmb_ts(path, s.asc, s.frames, s.sampling_rate, TsOptions{}, &error)
                      : write_container(path, format.muxer, s, wav.frames(), &error)) == 0;
            if (ok)
                ok = output_commit(out, error);
            else
                output_discard(out);
        }
    }
    if (!ok) {
        // A reader that closed the pipe has what it wanted; say so only to
        // a person.
        if (error != std::strerror(EPIPE) || isatty(STDERR_FILENO))
            std::fprintf(stderr, "bsacenc: %s: cannot write: %s\n", out_name.c_str(),
                         error.c_str());
        return kExitOutput;
    }
    if (!o.asc_out.empty()) {
        const std::string hex = to_hex(s.asc) + "\n";
        if (!write_plain(o.asc_out, nullptr, &hex, error)) {
            std::fprintf(stderr, "bsacenc: %s: cannot write: %s\n", o.asc_out.c_str(),
                         error.c_str());
            return kExitOutput;
        }
    }
    if (!o.quiet)
        std::fprintf(stderr,
                     "bsacenc: %lld frames, %d Hz, %d channel(s), %d kbit/s per channel, %d "
                     "short-window frames, %d frames not filling the top layer, %d whose last "
                     "symbols run past the frame's end; AudioSpecificConfig %s\n",
                     static_cast<long long>(s.frames.size()), s.sampling_rate, s.channels,
                     o.enc.rate_kbps, s.short_frames, s.complete_frames, s.spilled_frames,
                     to_hex(s.asc).c_str());
    return kExitOk;
}

}  // namespace

int main(int argc, char **argv) {
    install_signal_handling();
    return run(argc, argv);
}
