// SPDX-License-Identifier: BSD-2-Clause
// Test support: short ER BSAC streams written by the stream writer from a
// synthetic signal, one per coding situation (rates, mono and stereo, long
// and short windows, M/S, intensity, noise substitution, sba_mode 1), and a
// host-style decode of a stream through the public interface.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bitstream/bit_reader.h"
#include "frame/frame_header_parser.h"
#include "kqbsac.h"
#include "stream_state.h"
#include "writer/pcm_encoder.h"

namespace kqtest {

struct StreamSpec {
    const char *name;
    int32_t sampling_rate;
    int32_t channels;
    kqbsac::writer::EncoderOptions options;
    int32_t frames;  // frames of input signal (the stream has one more)
};

inline kqbsac::writer::EncoderOptions encoder_options(
    int32_t kbps, bool sba = false, bool pns = false, int32_t intensity_hz = 0,
    kqbsac::writer::ShortWindows sw = kqbsac::writer::ShortWindows::kAuto) {
    kqbsac::writer::EncoderOptions o;
    o.rate_kbps = kbps;
    o.sba = sba;
    o.pns = pns;
    o.intensity_hz = intensity_hz;
    o.short_windows = sw;
    return o;
}

// The streams used by the fuzz seeds and the thread and memory tests.
inline const std::vector<StreamSpec> &test_stream_specs() {
    using kqbsac::writer::ShortWindows;
    static const std::vector<StreamSpec> specs = {
        {"mono48_long", 48000, 1, encoder_options(40), 4},
        {"stereo44_ms", 44100, 2, encoder_options(32), 4},
        {"stereo32_intensity", 32000, 2, encoder_options(32, false, false, 6000), 4},
        {"mono22_short", 22050, 1, encoder_options(32, false, false, 0, ShortWindows::kAlways), 3},
        {"stereo16_sba", 16000, 2, encoder_options(24, true), 3},
        {"stereo12_pns", 12000, 2, encoder_options(20, false, true), 3},
        {"mono16_pns", 16000, 1, encoder_options(24, false, true), 3},
        {"mono8_short", 8000, 1, encoder_options(20, false, false, 0, ShortWindows::kAlways), 3},
        {"mono11_sba_short", 11025, 1, encoder_options(16, true, false, 0, ShortWindows::kAlways),
         3},
        {"stereo24_pns_is_sba", 24000, 2, encoder_options(24, true, true, 5000), 3},
    };
    return specs;
}

// A deterministic test signal: two tones per channel, a little noise, and a
// click in the middle that invites short windows.
inline kqbsac::writer::WavData test_signal(int32_t rate, int32_t channels, int32_t frames,
                                           uint32_t seed) {
    kqbsac::writer::WavData w;
    w.sampling_rate = rate;
    w.channels = channels;
    const int64_t n = int64_t{frames} * 1024;
    w.samples.resize(static_cast<std::size_t>(n * channels));
    uint32_t s = seed;
    const double pi = 3.14159265358979323846;
    for (int64_t i = 0; i < n; ++i) {
        for (int32_t ch = 0; ch < channels; ++ch) {
            s = s * 1664525u + 1013904223u;
            const double noise = (static_cast<int32_t>(s) >> 16) / 32768.0;
            const double t = static_cast<double>(i) / rate;
            double v = 6000.0 * std::sin(2 * pi * (440.0 + 110.0 * ch) * t) +
                       2500.0 * std::sin(2 * pi * (rate / 7.0) * t) + 1500.0 * noise;
            if (i >= n / 2 && i < n / 2 + 64) v += 12000.0 * noise;
            w.samples[static_cast<std::size_t>(i * channels + ch)] = static_cast<int16_t>(v);
        }
    }
    return w;
}

// Encodes the described stream's signal; an empty stream (with the reason in *error)
// when the writer refuses.
inline kqbsac::writer::EncodedStream encode_test_stream(const StreamSpec &spec,
                                                        std::string *error) {
    kqbsac::writer::EncodedStream out;
    const auto pcm = test_signal(spec.sampling_rate, spec.channels, spec.frames,
                                 static_cast<uint32_t>(spec.sampling_rate + spec.channels));
    if (kqbsac::writer::encode_pcm(pcm, spec.options, &out, error) != 0) out.frames.clear();
    return out;
}

// What a host gets from decoding a stream: one access unit per frame, every
// MORE_OUTPUT drained with further calls.
struct HostDecode {
    int32_t open_result = -1;
    std::vector<int32_t> results;  // the last result of each access unit
    std::vector<uint8_t> pcm;
};

inline HostDecode host_decode(const std::vector<uint8_t> &asc,
                              const std::vector<std::vector<uint8_t>> &frames,
                              int32_t capacity = 4096) {
    HostDecode out;
    KQ_BSAC_ConfigDescriptor cfg{asc.data(), static_cast<int32_t>(asc.size()), 0};
    KQ_BSAC_Handle h = nullptr;
    out.open_result = KQ_BSAC_decoder_open(&h, &cfg, 1);
    if (out.open_result != KQ_BSAC_OK) return out;
    std::vector<uint8_t> buf(static_cast<std::size_t>(capacity));
    for (const auto &f : frames) {
        KQ_BSAC_InputDescriptor in{0, f.data(), static_cast<int32_t>(f.size()), 0};
        int32_t rc;
        int calls = 0;
        do {
            KQ_BSAC_OutputDescriptor o{buf.data(), capacity, 0};
            rc = KQ_BSAC_decoder_dec(h, &in, &o);
            out.pcm.insert(out.pcm.end(), buf.begin(), buf.begin() + o.written);
        } while (rc == KQ_BSAC_MORE_OUTPUT && ++calls < 10000);
        out.results.push_back(rc);
    }
    KQ_BSAC_decoder_close(h);
    return out;
}

// How many frames of a stream use each coding tool, read from their headers.
struct StreamFeatures {
    int32_t frames = 0, bad_headers = 0, short_windows = 0, sba = 0, pns = 0, ms = 0, intensity = 0,
            tns = 0;
};

inline StreamFeatures stream_features(const kqbsac::writer::EncodedStream &s) {
    StreamFeatures f;
    auto st = kqbsac::testing::fresh_stream_state(s.sampling_rate, s.channels);
    for (const auto &bytes : s.frames) {
        kqbsac::BitReader r;
        ++f.frames;
        if (kqbsac::bit_reader_init(&r, bytes.data(), bytes.size()) != 0 ||
            kqbsac::parse_frame_header(&st->header, &st->side, st->tns, st->bands, r) !=
                kqbsac::Status::kOk) {
            ++f.bad_headers;
            continue;
        }
        const kqbsac::FrameHeader &h = st->header;
        f.short_windows += h.window_sequence == 2;
        f.sba += h.sba_mode;
        f.pns += h.pns_data_present;
        f.ms += st->side.ms_mode != 0;
        f.intensity += h.intensity_present;
        f.tns += h.tns_data_present[0] || h.tns_data_present[1];
    }
    return f;
}

}  // namespace kqtest
