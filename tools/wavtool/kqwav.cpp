// SPDX-License-Identifier: BSD-2-Clause
// kqwav: the project's own test signal and quality measure.
//   kqwav gen OUT.wav [--seconds S] [--rate HZ] [--channels N]
//     writes a short music-like sample: a chord progression of plucked
//     harmonic tones over a bass line, with kick and hi-hat, panned in
//     stereo; deterministic, so every run writes the same file.
//   kqwav snr REF.wav TEST.wav [--delay N]
//     prints the signal-to-noise ratio in dB of TEST against REF, after
//     finding the delay between them (a codec delays its output by up to a
//     couple of frames), or at the delay N given.
//   kqwav nmr REF.wav TEST.wav [--delay N] [--bands]
//     prints the noise-to-mask ratio in dB of TEST against REF (the mean
//     over frames and bands of the noise energy over what REF masks, by the
//     encoder's psychoacoustic model; below 0 the noise is masked on
//     average), and with --bands the mean per band; the share of band
//     frames whose noise exceeds the mask goes to standard error.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "writer/quality.h"
#include "writer/wav_io.h"

namespace {

using kqbsac::writer::WavData;

constexpr double kPi = 3.14159265358979323846;

// A small deterministic noise source (xorshift), uniform in [-1, 1).
struct Noise {
    uint32_t state = 0x9E3779B9u;
    double next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<double>(state) / 2147483648.0 - 1.0;
    }
};

double midi_hz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// A plucked tone: eight harmonics falling off with frequency, each decaying
// faster the higher it is, a little vibrato, a short attack.
void add_pluck(std::vector<double> &l, std::vector<double> &r, int rate, double start,
               double length, double hz, double gain, double pan) {
    const size_t s0 = static_cast<size_t>(start * rate);
    const size_t n = static_cast<size_t>(length * rate);
    for (size_t i = 0; i < n && s0 + i < l.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double attack = std::min(1.0, t / 0.005);
        const double vib = 1.0 + 0.002 * std::sin(2 * kPi * 5.0 * t);
        double v = 0;
        for (int k = 1; k <= 8; ++k) {
            const double f = hz * k * vib;
            if (f >= rate / 2.0) break;
            v += std::sin(2 * kPi * f * t) * std::exp(-t * (2.0 + 1.5 * k)) / std::pow(k, 1.2);
        }
        v *= gain * attack;
        l[s0 + i] += v * (1.0 - pan);
        r[s0 + i] += v * pan;
    }
}

void add_kick(std::vector<double> &l, std::vector<double> &r, int rate, double start) {
    const size_t s0 = static_cast<size_t>(start * rate);
    double phase = 0;
    for (size_t i = 0; i < static_cast<size_t>(0.25 * rate) && s0 + i < l.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        phase += 2 * kPi * (50.0 + 90.0 * std::exp(-t * 30.0)) / rate;
        const double v = 0.5 * std::sin(phase) * std::exp(-t * 12.0);
        l[s0 + i] += v;
        r[s0 + i] += v;
    }
}

void add_hihat(std::vector<double> &l, std::vector<double> &r, int rate, double start,
               Noise &noise) {
    const size_t s0 = static_cast<size_t>(start * rate);
    double prev = 0;
    for (size_t i = 0; i < static_cast<size_t>(0.06 * rate) && s0 + i < l.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double x = noise.next();
        const double v = 0.12 * (x - prev) * std::exp(-t * 60.0);  // high-passed noise
        prev = x;
        l[s0 + i] += v * 0.7;
        r[s0 + i] += v * 0.3;
    }
}

WavData generate(double seconds, int rate, int channels) {
    const size_t n = static_cast<size_t>(seconds * rate);
    std::vector<double> l(n, 0.0), r(n, 0.0);
    Noise noise;
    const double beat = 0.5;  // 120 beats per minute
    // I - V - vi - IV in C major, one chord per bar of four beats.
    const int chords[4][3] = {{60, 64, 67}, {55, 59, 62}, {57, 60, 64}, {53, 57, 60}};
    const int bass[4] = {36, 43, 45, 41};
    for (int b = 0; b * beat < seconds; ++b) {
        const double t = b * beat;
        const int *chord = chords[(b / 4) % 4];
        // Arpeggio: one chord note per half beat, panned across.
        for (int h = 0; h < 2; ++h) {
            const int note = chord[(2 * b + h) % 3] + 12 * (h == 1);
            add_pluck(l, r, rate, t + h * beat / 2, 1.2, midi_hz(note), 0.22,
                      0.25 + 0.5 * ((2 * b + h) % 3) / 2.0);
        }
        if (b % 2 == 0) add_pluck(l, r, rate, t, 1.0, midi_hz(bass[(b / 4) % 4]), 0.35, 0.5);
        if (b % 2 == 0) add_kick(l, r, rate, t);
        add_hihat(l, r, rate, t + beat / 2, noise);
    }
    WavData wav;
    wav.sampling_rate = rate;
    wav.channels = channels;
    wav.samples.resize(n * static_cast<size_t>(channels));
    for (size_t i = 0; i < n; ++i) {
        const double fade = std::min(1.0, std::min(i, n - 1 - i) / (0.01 * rate));
        const double side[2] = {l[i] * fade, r[i] * fade};
        for (int c = 0; c < channels; ++c) {
            const double v = channels == 1 ? (side[0] + side[1]) / 2 : side[c];
            const double s = std::round(v * 32767.0);
            wav.samples[i * channels + c] =
                static_cast<int16_t>(std::max(-32768.0, std::min(32767.0, s)));
        }
    }
    return wav;
}

// Mean squared error of test against ref at delay d (test[i + d] matches
// ref[i]) over ref[from, to), every channel or the first; -1 when less than
// half of the stretch overlaps.
double error_at(const WavData &ref, const WavData &test, long d, long from, long to,
                bool all_channels) {
    const long nt = test.frames();
    const int channels = all_channels ? ref.channels : 1;
    double err = 0;
    long n = 0;
    for (long i = from; i < to; ++i) {
        const long j = i + d;
        if (j < 0 || j >= nt) continue;
        for (int c = 0; c < channels; ++c) {
            const double e = static_cast<double>(ref.samples[i * ref.channels + c]) -
                             test.samples[j * test.channels + c];
            err += e * e;
        }
        ++n;
    }
    return n < (to - from) / 2 ? -1 : err / static_cast<double>(n);
}

// The delay within +-max_lag that leaves the least error. The error, not
// the correlation, decides: on a periodic signal many delays correlate
// almost as well, and only the true one matches. A second of the first
// channel after the first frame shortlists the eight best delays; the
// whole signal then chooses among them, and of delays within 1 % of each
// other the shortest wins.
long best_lag(const WavData &ref, const WavData &test, long max_lag) {
    const long nr = ref.frames();
    const long from = std::min<long>(2048, nr / 4);
    const long to = std::min<long>(nr, from + ref.sampling_rate);
    std::vector<std::pair<double, long>> scored;
    for (long d = -max_lag; d <= max_lag; ++d) {
        const double e = error_at(ref, test, d, from, to, false);
        if (e >= 0) scored.emplace_back(e, d);
    }
    if (scored.empty()) return 0;
    const size_t keep = std::min<size_t>(8, scored.size());
    std::partial_sort(scored.begin(), scored.begin() + static_cast<long>(keep), scored.end());
    scored.resize(keep);
    std::sort(scored.begin(), scored.end(), [](const auto &a, const auto &b) {
        return std::labs(a.second) < std::labs(b.second);
    });
    long best = scored.front().second;
    double best_err = -1;
    for (const auto &s : scored) {
        const double e = error_at(ref, test, s.second, from, nr - from, true);
        if (e >= 0 && (best_err < 0 || e < best_err * 0.99)) {
            best_err = e;
            best = s.second;
        }
    }
    return best;
}

int cmd_gen(int argc, char **argv) {
    if (argc < 3) return std::fprintf(stderr, "kqwav gen: no output file\n"), 1;
    double seconds = 4.0;
    int rate = 44100, channels = 2;
    for (int i = 3; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--seconds"))
            seconds = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--rate"))
            rate = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--channels"))
            channels = std::atoi(argv[i + 1]);
        else
            return std::fprintf(stderr, "kqwav gen: unknown option %s\n", argv[i]), 1;
    }
    if (seconds <= 0 || seconds > 600 || rate < 8000 || rate > 48000 || channels < 1 ||
        channels > 2)
        return std::fprintf(stderr, "kqwav gen: bad --seconds, --rate or --channels\n"), 1;
    std::string error;
    if (kqbsac::writer::write_wav_file(argv[2], generate(seconds, rate, channels), &error) != 0)
        return std::fprintf(stderr, "kqwav gen: %s: %s\n", argv[2], error.c_str()), 1;
    return 0;
}

// Reads the reference and the test file of a comparison, which must share
// rate and channels; says why not on standard error.
bool read_pair(const char *cmd, const char *ref_path, const char *test_path, WavData *ref,
               WavData *test) {
    std::string error;
    for (auto [path, wav] : {std::pair{ref_path, ref}, std::pair{test_path, test}})
        if (kqbsac::writer::read_wav_file(path, wav, &error) != 0)
            return std::fprintf(stderr, "kqwav %s: %s: %s\n", cmd, path, error.c_str()), false;
    if (ref->channels != test->channels || ref->sampling_rate != test->sampling_rate)
        return std::fprintf(stderr, "kqwav %s: the files differ in rate or channels\n", cmd), false;
    return true;
}

int cmd_snr(int argc, char **argv) {
    long forced = 0;
    bool delay_given = false;
    if (argc == 6 && !std::strcmp(argv[4], "--delay")) {
        char *end = nullptr;
        forced = std::strtol(argv[5], &end, 10);
        delay_given = end != argv[5] && *end == '\0';
        if (!delay_given)
            return std::fprintf(stderr, "kqwav snr: --delay takes a sample count\n"), 1;
        argc = 4;
    }
    if (argc != 4)
        return std::fprintf(stderr, "usage: kqwav snr REF.wav TEST.wav [--delay N]\n"), 1;
    WavData ref, test;
    if (!read_pair("snr", argv[2], argv[3], &ref, &test)) return 1;
    const long d = delay_given ? forced : best_lag(ref, test, 4096);
    // Leave out a frame at either end, where the codec's output fades in.
    const long margin = 2048;
    double sig = 0, err = 0;
    for (long i = margin; i + margin < ref.frames(); ++i) {
        const long j = i + d;
        if (j < 0 || j >= test.frames()) continue;
        for (int c = 0; c < ref.channels; ++c) {
            const double a = ref.samples[i * ref.channels + c];
            const double b = test.samples[j * ref.channels + c];
            sig += a * a;
            err += (a - b) * (a - b);
        }
    }
    if (sig == 0) return std::fprintf(stderr, "kqwav snr: the reference is silent\n"), 1;
    const double snr = err == 0 ? 200.0 : 10.0 * std::log10(sig / err);
    std::printf("%.2f\n", snr);
    std::fprintf(stderr, "kqwav snr: delay %ld samples\n", d);
    return 0;
}

int cmd_nmr(int argc, char **argv) {
    long forced = 0;
    bool delay_given = false, bands = false;
    std::vector<const char *> files;
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--bands")) {
            bands = true;
        } else if (!std::strcmp(argv[i], "--delay") && i + 1 < argc) {
            char *end = nullptr;
            forced = std::strtol(argv[++i], &end, 10);
            delay_given = end != argv[i] && *end == '\0';
            if (!delay_given)
                return std::fprintf(stderr, "kqwav nmr: --delay takes a sample count\n"), 1;
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.size() != 2)
        return std::fprintf(stderr, "usage: kqwav nmr REF.wav TEST.wav [--delay N] [--bands]\n"), 1;
    WavData ref, test;
    std::string error;
    if (!read_pair("nmr", files[0], files[1], &ref, &test)) return 1;
    const long d = delay_given ? forced : best_lag(ref, test, 4096);
    kqbsac::writer::NoiseToMask nmr;
    if (kqbsac::writer::noise_to_mask(ref, test, d, &nmr, &error) != 0)
        return std::fprintf(stderr, "kqwav nmr: %s\n", error.c_str()), 1;
    std::printf("%.2f\n", nmr.total_db);
    if (bands)
        for (size_t b = 0; b < nmr.band_hz.size(); ++b)
            std::printf("%8.0f Hz %8.2f dB\n", nmr.band_hz[b], nmr.band_db[b]);
    std::fprintf(
        stderr, "kqwav nmr: delay %ld samples, %ld frames, %.1f %% of band frames above the mask\n",
        d, nmr.frames, 100.0 * nmr.over_mask);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc >= 2 && !std::strcmp(argv[1], "gen")) return cmd_gen(argc, argv);
    if (argc >= 2 && !std::strcmp(argv[1], "snr")) return cmd_snr(argc, argv);
    if (argc >= 2 && !std::strcmp(argv[1], "nmr")) return cmd_nmr(argc, argv);
    std::fprintf(stderr,
                 "usage: kqwav gen OUT.wav [--seconds S] [--rate HZ] [--channels N]\n"
                 "       kqwav snr REF.wav TEST.wav [--delay N]\n"
                 "       kqwav nmr REF.wav TEST.wav [--delay N] [--bands]\n");
    return 1;
}
