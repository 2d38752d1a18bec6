// SPDX-License-Identifier: BSD-2-Clause
// bsacenc: 16-bit PCM WAV to ER BSAC, as an MP4/M4A file or a raw stream of
// concatenated frames with the AudioSpecificConfig beside it in hex.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mp4_mux.h"
#include "writer/asc_writer.h"
#include "writer/pcm_encoder.h"
#include "writer/ts_writer.h"
#include "writer/wav_io.h"

namespace {

using namespace kqbsac::writer;

void usage() {
    std::fprintf(
        stderr,
        "usage: bsacenc in.wav -o out.m4a|out.ts|out.bsac [--rate KBPS] [--sba] [--no-ms]\n"
        "               [--intensity-hz N] [--pns] [--short-windows auto|never|always]\n"
        "               [--asc-out FILE]\n"
        "  --rate KBPS        16 to 64 kbit/s per channel (default 48)\n"
        "  --sba              segmented layers (sba_mode 1)\n"
        "  --no-ms            no M/S stereo\n"
        "  --intensity-hz N   intensity stereo for bands from N Hz up\n"
        "  --pns              noise substitution of noise-like bands above 4 kHz\n"
        "  --short-windows    block switching (default auto)\n"
        "  --asc-out FILE     write the AudioSpecificConfig in hex (raw output)\n"
        "Output ending in .m4a, .mp4 or .m4b is an MP4 file, .ts a T-DMB-style MPEG-TS,\n"
        "anything else a raw stream.\n");
}

bool ends_with(const std::string &s, const char *suffix) {
    std::size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

bool parse_int(const char *s, long lo, long hi, int32_t *out) {
    char *end = nullptr;
    long v = std::strtol(s, &end, 10);
    if (!end || *end || v < lo || v > hi) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

int write_file(const std::string &path, const void *data, std::size_t n) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return -1;
    bool ok = std::fwrite(data, 1, n, f) == n;
    return std::fclose(f) == 0 && ok ? 0 : -1;
}

}  // namespace

int main(int argc, char **argv) {
    std::string in, out, asc_out;
    EncoderOptions opt;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char *name) -> const char * {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "bsacenc: %s needs a value\n", name);
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "-o") {
            out = value("-o");
        } else if (a == "--rate") {
            if (!parse_int(value("--rate"), 16, 64, &opt.rate_kbps)) {
                std::fprintf(stderr, "bsacenc: --rate must be 16 to 64\n");
                return 2;
            }
        } else if (a == "--sba") {
            opt.sba = true;
        } else if (a == "--no-ms") {
            opt.ms = false;
        } else if (a == "--intensity-hz") {
            if (!parse_int(value("--intensity-hz"), 1, 48000, &opt.intensity_hz)) {
                std::fprintf(stderr, "bsacenc: --intensity-hz must be 1 to 48000\n");
                return 2;
            }
        } else if (a == "--pns") {
            opt.pns = true;
        } else if (a == "--short-windows") {
            std::string m = value("--short-windows");
            if (m == "auto")
                opt.short_windows = ShortWindows::kAuto;
            else if (m == "never")
                opt.short_windows = ShortWindows::kNever;
            else if (m == "always")
                opt.short_windows = ShortWindows::kAlways;
            else {
                std::fprintf(stderr, "bsacenc: --short-windows takes auto, never or always\n");
                return 2;
            }
        } else if (a == "--asc-out") {
            asc_out = value("--asc-out");
        } else if (a == "-h" || a == "--help") {
            usage();
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "bsacenc: unknown option %s\n", a.c_str());
            usage();
            return 2;
        } else if (in.empty()) {
            in = a;
        } else {
            std::fprintf(stderr, "bsacenc: more than one input\n");
            return 2;
        }
    }
    if (in.empty() || out.empty()) {
        usage();
        return 2;
    }
    std::string error;
    WavData wav;
    if (read_wav_file(in, &wav, &error) != 0) {
        std::fprintf(stderr, "bsacenc: %s: %s\n", in.c_str(), error.c_str());
        return 1;
    }
    EncodedStream s;
    if (encode_pcm(wav, opt, &s, &error) != 0) {
        std::fprintf(stderr, "bsacenc: %s\n", error.c_str());
        return 1;
    }
    const bool mp4 = ends_with(out, ".m4a") || ends_with(out, ".mp4") || ends_with(out, ".m4b");
    if (ends_with(out, ".ts")) {
        if (write_tdmb_ts(out, s.asc, s.frames, s.sampling_rate, TsOptions{}, &error) != 0) {
            std::fprintf(stderr, "bsacenc: %s: %s\n", out.c_str(), error.c_str());
            return 1;
        }
    } else if (mp4) {
        if (write_mp4(out, s, &error) != 0) {
            std::fprintf(stderr, "bsacenc: %s: %s\n", out.c_str(), error.c_str());
            return 1;
        }
    } else {
        std::vector<uint8_t> raw;
        for (const auto &f : s.frames) raw.insert(raw.end(), f.begin(), f.end());
        if (write_file(out, raw.data(), raw.size()) != 0) {
            std::fprintf(stderr, "bsacenc: cannot write %s\n", out.c_str());
            return 1;
        }
    }
    if (!asc_out.empty()) {
        std::string hex = to_hex(s.asc) + "\n";
        if (write_file(asc_out, hex.data(), hex.size()) != 0) {
            std::fprintf(stderr, "bsacenc: cannot write %s\n", asc_out.c_str());
            return 1;
        }
    }
    std::fprintf(
        stderr,
        "bsacenc: %lld frames, %d Hz, %d channel(s), %d kbit/s per channel, %d short-window "
        "frames, "
        "%d frames not filling the top layer, %d whose last symbols run past the frame's end; "
        "AudioSpecificConfig %s\n",
        static_cast<long long>(s.frames.size()), s.sampling_rate, s.channels, opt.rate_kbps,
        s.short_frames, s.complete_frames, s.spilled_frames, to_hex(s.asc).c_str());
    return 0;
}
