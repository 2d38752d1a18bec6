// SPDX-License-Identifier: BSD-2-Clause
// Command line of bsacdec.
#include "bsacdec/options.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>

#include "bsacdec/hex.h"
#include "cli/output_file.h"

namespace kqbsac::bsacdec {
namespace {

// Turns the command line into an Options and refuses combinations that make no sense.
// parse_options first walks the arguments once, checking each value on its own; then it reads the
// --asc-file, applies the rules between options and settles the output format from the file name.
// The first problem found ends the parse with a message in error, and opts may then be partly
// filled. The helpers check numbers, suffixes and the size of the configuration file.
bool parse_int(std::string_view text, long lo, long hi, int &out) {
    // Nine digits at most (999999999) fit a 32-bit long, so the sum below cannot overflow before
    // the range check.
    if (text.empty() || text.size() > 9) return false;
    long v = 0;
    for (char c : text) {
        // Digits only: a sign, a space or a decimal point is refused, so "-1" can never set a
        // value that means "not given".
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < lo || v > hi) return false;
    // Written only on success; a refused value leaves the caller's default in place.
    out = static_cast<int>(v);
    return true;
}

bool ends_with(const std::string &s, std::string_view suffix) {
    // The length test comes first because the unsigned subtraction would wrap for a string shorter
    // than the suffix.
    return s.size() >= suffix.size() &&
           s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A configuration is a few dozen hex digits: a file much longer than that
// (or one that never ends, such as /dev/zero) is not read to its end.
constexpr size_t kMostAscFileBytes = 65536;

bool read_text_file(const std::string &path, std::string &text, std::string &error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::strerror(errno);
        return false;
    }
    // One byte more than the limit is asked for, to tell a file of exactly 65536 bytes, which
    // passes, from a longer one, which fills the 65537 and is refused.
    text.assign(kMostAscFileBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A short file is the normal case: the read stops at its end and gcount says how much of the
    // buffer is real.
    text.resize(static_cast<size_t>(in.gcount()));
    if (text.size() > kMostAscFileBytes) {
        error = "more than " + std::to_string(kMostAscFileBytes) + " bytes, not a configuration";
        return false;
    }
    return true;
}

}  // namespace

// The ranges and defaults named here (16 to 64, 30 seconds, 1 job) repeat the limits in
// parse_options and the initial values in Options; change them together.
const char *usage_text() {
    return "usage: bsacdec INPUT -o OUTPUT [options]\n"
           "       bsacdec INPUT... -d OUTDIR [-j N] [options]\n"
           "       bsacdec INPUT... --info [--json]\n"
           "\n"
           "Decodes MPEG-4 ER BSAC audio to 16-bit PCM. INPUT is a container (MP4, M4A,\n"
           "3GP, MOV, Matroska, MPEG-TS) or, with --asc or --asc-file, a raw stream of\n"
           "frames; '-' reads standard input.\n"
           "\n"
           "  -o, --output FILE   write PCM to FILE ('-' for standard output); WAV unless\n"
           "                      --raw is given or FILE ends in .raw, .pcm or .s16\n"
           "  --rate KBPS         decode only the layers up to KBPS kbit/s per channel\n"
           "                      (16 to 64); default: every layer\n"
           "  -d, --out-dir DIR   decode every INPUT to DIR/NAME.wav (NAME: the input's\n"
           "                      name without its extension; DIR is made if missing),\n"
           "                      one summary line each\n"
           "  -j, --jobs N        with -d: decode N files at a time (default 1)\n"
           "  --no-trim           keep every decoded sample: ignore the container's edit\n"
           "                      (the encoder's delay and the padding at the end)\n"
           "  --no-conceal        leave lost frames out instead of filling their time\n"
           "  --max-gap SECONDS   fill gaps in the time stamps up to SECONDS long\n"
           "                      (default 30); a longer one starts a new time line\n"
           "  --info              print the stream parameters and stop (one row per\n"
           "                      INPUT when there are several)\n"
           "  --json              print them as JSON (implies --info)\n"
           "  --asc HEX           AudioSpecificConfig of a raw stream, e.g. 0xb21000\n"
           "  --asc-file FILE     the same, read as hex from FILE\n"
           "  --stream N          decode container stream N instead of the first ER BSAC one\n"
           "  --raw               write raw s16le instead of WAV\n"
           "  --wav               write WAV whatever the file name\n"
           "  -q, --quiet         no progress bar\n"
           "  -h, --help          this text\n"
           "  --version           the program's version\n"
           "\n";
}

bool parse_options(int argc, const char *const *argv, Options &opts, std::string &error) {
    // Starts from the defaults, so nothing survives from an earlier parse into the same object.
    opts = Options{};
    bool format_given = false;
    bool asc_given = false;
    std::string asc_file;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Options that take a value accept "--opt value" and "--opt=value".
        std::string name = arg;
        std::string value;
        bool has_inline = false;
        if (arg.rfind("--", 0) == 0) {
            // The split is at the first '=', so "--output=a=b.wav" gives the value "a=b.wav".
            // Short options are not split: "-o=x" stays whole and ends up as an unknown option.
            const size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                name = arg.substr(0, eq);
                value = arg.substr(eq + 1);
                has_inline = true;
            }
        }
        auto take_value = [&]() -> bool {
            if (has_inline) return true;
            if (i + 1 >= argc) {
                error = name + " needs a value";
                return false;
            }
            // Advancing i keeps the loop from reading the value as an argument of its own. The
            // next argument is taken even if it begins with '-', which is what makes "-o -" work.
            value = argv[++i];
            return true;
        };
        auto no_value = [&]() -> bool {
            if (has_inline) error = name + " takes no value";
            return !has_inline;
        };

        if (name == "-o" || name == "--output") {
            if (!take_value()) return false;
            // An empty output means "none given" in the checks after the loop, so an empty name
            // has to be refused here.
            if (value.empty()) {
                error = "the output file name is empty";
                return false;
            }
            opts.output = value;
        } else if (name == "--rate") {
            if (!take_value()) return false;
            // 0 stands for "every layer" in Options and lies outside the range, so it can only
            // come from leaving --rate out.
            if (!parse_int(value, 16, 64, opts.target_rate)) {
                error = "--rate wants a whole number of kbit/s per channel from 16 to 64, not '" +
                        value + "'";
                return false;
            }
        } else if (name == "--info") {
            if (!no_value()) return false;
            opts.info = true;
        } else if (name == "--json") {
            if (!no_value()) return false;
            opts.info = true;
            opts.json = true;
        } else if (name == "--asc" || name == "--asc-file") {
            if (!take_value()) return false;
            // One flag covers both spellings, so --asc followed by --asc-file is refused instead
            // of the later one winning.
            if (asc_given) {
                error = "give the configuration once (--asc or --asc-file)";
                return false;
            }
            asc_given = true;
            opts.have_asc = true;
            if (name == "--asc-file") {
                asc_file = value;  // read once the input is known
                continue;
            }
            std::string why;
            if (!parse_hex_bytes(value, opts.asc, why)) {
                error = name + ": not a hex AudioSpecificConfig (" + why + ")";
                return false;
            }
        } else if (name == "--max-gap") {
            if (!take_value()) return false;
            if (!parse_int(value, 0, 86400, opts.max_gap)) {
                error = "--max-gap wants a whole number of seconds from 0 to 86400, not '" + value +
                        "'";
                return false;
            }
        } else if (name == "--stream") {
            if (!take_value()) return false;
            // Negative numbers cannot be entered, so -1 remains the mark for "no stream chosen"
            // that the --asc check below relies on.
            if (!parse_int(value, 0, 100000, opts.stream)) {
                error = "--stream wants a stream index (0, 1, ...), not '" + value + "'";
                return false;
            }
        } else if (name == "--raw" || name == "--wav") {
            if (!no_value()) return false;
            if (format_given) {
                error = "give one of --raw and --wav";
                return false;
            }
            // Also records that the format was chosen explicitly, which switches off both the
            // choice by suffix and the check of the file name's extension below.
            format_given = true;
            opts.format = name == "--raw" ? PcmFormat::raw : PcmFormat::wav;
        } else if (name == "-d" || name == "--out-dir") {
            if (!take_value()) return false;
            if (value.empty()) {
                error = "the output folder name is empty";
                return false;
            }
            opts.out_dir = value;
        } else if (name == "-j" || name == "--jobs") {
            if (!take_value()) return false;
            if (!parse_int(value, 1, 64, opts.jobs)) {
                error = "--jobs wants a number of files from 1 to 64, not '" + value + "'";
                return false;
            }
        } else if (name == "--no-trim") {
            if (!no_value()) return false;
            opts.trim = false;
        } else if (name == "--no-conceal") {
            if (!no_value()) return false;
            opts.conceal = false;
        } else if (name == "-q" || name == "--quiet") {
            if (!no_value()) return false;
            opts.quiet = true;
        } else if (name == "-h" || name == "--help") {
            // Returns at once, without asking for an input or output. Arguments are taken in
            // order, so a bad option before this one is still reported as an error.
            opts.help = true;
            return true;
        } else if (name == "--version") {
            opts.version = true;
            return true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            error = "unknown option " + arg;
            return false;
        } else {
            opts.inputs.push_back(arg);
        }
    }
    if (opts.inputs.empty()) {
        error = "no input file";
        return false;
    }
    // The single-input rules below look at this first entry; the batch rules go through the whole
    // list.
    opts.input = opts.inputs.front();
    if (!asc_file.empty()) {
        // A writer at the other end of a pipe puts the configuration file in
        // place before its first frame: wait for that frame (or the pipe's
        // end) before looking for the file.
        if (opts.input == "-") {
            struct pollfd pf {
                STDIN_FILENO, POLLIN, 0
            };
            // A signal (EINTR) restarts the wait; data, a closed pipe or another error ends it.
            // Nothing is read here, so the first frame is still there for the decoder.
            while (poll(&pf, 1, -1) < 0 && errno == EINTR) {
            }
        }
        std::string text, why;
        if (!read_text_file(asc_file, text, error)) {
            // error already holds the system's reason or the size complaint from read_text_file;
            // this puts the option and file name in front of it.
            error = "--asc-file " + asc_file + ": " + error;
            return false;
        }
        if (!parse_hex_bytes(text, opts.asc, why)) {
            error = "--asc-file: not a hex AudioSpecificConfig (" + why + ")";
            return false;
        }
    }
    // Batch mode has its own rules and returns from this block, so the checks after it apply only
    // without -d.
    if (!opts.out_dir.empty()) {
        if (!opts.output.empty()) {
            error = "give -o FILE for one input or -d OUTDIR for any number, not both";
            return false;
        }
        if (opts.info) {
            error = "--info prints the stream parameters only; leave out -d";
            return false;
        }
        for (const std::string &in : opts.inputs)
            if (in == "-") {
                error = "-d decodes named files; standard input takes -o";
                return false;
            }
        return true;
    }
    // The default is 1, so "-j 1" without -d cannot be told from no -j and passes.
    if (opts.jobs != 1) {
        error = "--jobs goes with -d OUTDIR";
        return false;
    }
    // Only --info accepts several inputs without -d, since it has no output file for them to
    // share.
    if (opts.inputs.size() > 1 && !opts.info) {
        error = "more than one input (" + opts.inputs[0] + ", " + opts.inputs[1] +
                "); decode many with -d OUTDIR";
        return false;
    }
    if (opts.info && !opts.output.empty()) {
        error = "--info prints the stream parameters only; leave out -o";
        return false;
    }
    if (!opts.info && opts.output.empty()) {
        error = "no output: give -o FILE (or -o - for standard output), or --info";
        return false;
    }
    if (opts.have_asc && opts.stream >= 0) {
        error = "--stream selects a container stream; a raw stream (--asc) has only one";
        return false;
    }
    // An explicit --wav wins over the suffix: "-o x.raw --wav" writes WAV.
    if (!format_given && (ends_with(opts.output, ".raw") || ends_with(opts.output, ".pcm") ||
                          ends_with(opts.output, ".s16")))
        opts.format = PcmFormat::raw;
    // A name that says another kind (x.mp3, x.flac) would get a WAV file
    // under a false name.
    // (An output that is the input is refused as such, later.)
    if (!format_given && opts.output != "-" && !cli::same_file(opts.input, opts.output)) {
        // Without a '/' rfind gives npos, and npos + 1 wraps to 0, so the whole name is kept.
        // Cutting the folders off first keeps a dot in "a.b/out" from counting as an extension.
        const std::string base = opts.output.substr(opts.output.rfind('/') + 1);
        const size_t dot = base.rfind('.');
        // A dot in first place marks a hidden file, not an extension: ".flac" gives "", while
        // "take.FLAC" gives "FLAC", which is lowered below and refused.
        std::string ext = dot == std::string::npos || dot == 0 ? "" : base.substr(dot + 1);
        for (char &c : ext)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        // A name without an extension, or one ending in a dot, is accepted and gets WAV.
        if (!ext.empty() && ext != "wav" && ext != "wave" && ext != "raw" && ext != "pcm" &&
            ext != "s16") {
            error = "-o " + opts.output + ": the output is WAV or raw PCM, and ." + ext +
                    " names another kind; give a name ending in .wav (or .raw, .pcm, .s16), or "
                    "--wav or --raw to write under this one";
            return false;
        }
    }
    return true;
}

}  // namespace kqbsac::bsacdec
