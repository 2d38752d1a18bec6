// SPDX-License-Identifier: BSD-2-Clause
// Whole streams written by the frame writer and decoded through the public
// interface. Each case is a stream of several frames with content chosen at
// random within what the writer carries: window sequence chains, both
// window shapes, groupings, M/S, intensity, noise substitution, TNS, both
// sba modes, 8000 to 48000 Hz, mono and stereo.
//
// - At full rate every frame's layered decoding gives back the coded
//   quantised spectra and side information, and the PCM from the API (one
//   frame per call, and three frames per access unit into a buffer that
//   takes less than a frame) matches a double-precision synthesis of the
//   coded content.
// - At lower target rates (set_config) sba_mode 0 frames give each
//   coefficient's top bit-planes of the coded value; sba_mode 1 frames at
//   targets inside a segment decode without failing; in both the PCM
//   matches the synthesis of what the layered decoding of the same bytes
//   gives.
// - Frames cut below their top layer decode without failing and as the
//   layered decoding of the held bytes gives; the layers they hold whole
//   decode as those of the uncut frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "../support/frame_content.h"
#include "../support/stream_state.h"
#include "bitstream/bit_reader.h"
#include "bsac/layered_decoder.h"
#include "bsac/side_info_decoder.h"
#include "frame/frame_header_parser.h"
#include "kqbsac.h"
#include "reference_synthesis.h"
#include "spectral/noise_substitution.h"
#include "tables/bsac_models.h"
#include "writer/asc_writer.h"
#include "writer/frame_writer.h"
#include "writer/header_writer.h"

namespace kqbsac::e2e {
namespace {

using writer::FrameContent;
using writer::WrittenFrame;

struct StreamCase {
    const char *name;
    int32_t rate, channels;
    const char *windows;  // window_sequence of each frame
    int32_t sba, ms_mask, pns, tns;
    int32_t top_layer, base_band, cband_si_type, base_model, enh_model, base_snf_thr;
    int32_t level;        // largest quantised magnitude
    int32_t sf;           // largest scalefactor
    int32_t max_sfb = 0;  // 0: all bands of the window but up to four
};

// Window chains: 0 long, 1 start, 2 short, 3 stop. Columns: name, rate,
// channels, windows, sba_mode, ms_mask_present, PNS, TNS, top_layer,
// base_band, cband_si_type, base and enhancement scalefactor models,
// base_snf_thr, largest magnitude, largest scalefactor.
const StreamCase kCases[] = {
    {"mono48_long_tns", 48000, 1, "0000", 0, 0, 0, 1, 40, 6, 17, 3, 4, 1, 60, 142},
    {"stereo44_ms1_chain", 44100, 2, "012230", 0, 1, 0, 0, 40, 8, 22, 5, 6, 2, 40, 142},
    {"stereo32_ms3_intensity", 32000, 2, "01230", 0, 3, 0, 1, 40, 8, 21, 6, 5, 1, 80, 142},
    {"stereo24_ms2_short", 24000, 2, "12223", 0, 2, 0, 0, 24, 10, 17, 2, 3, 3, 40, 142},
    {"mono22_short_pns", 22050, 1, "012230", 0, 0, 1, 0, 40, 8, 21, 4, 4, 1, 120, 142},
    {"stereo12_ms1_pns", 12000, 2, "0000", 0, 1, 1, 0, 8, 6, 17, 4, 4, 1, 200, 136},
    {"mono8_chain_tns", 8000, 1, "01230", 0, 0, 0, 1, 16, 8, 24, 7, 7, 1, 2000, 120},
    {"stereo16_sba_is_pns", 16000, 2, "0000", 1, 3, 1, 0, 16, 8, 17, 7, 6, 1, 250, 136},
    {"mono11_sba_chain_tns", 11025, 1, "01230", 1, 0, 0, 1, 28, 10, 12, 2, 7, 3, 30, 144},
    {"stereo8_sba_ms0", 8000, 2, "000", 1, 0, 0, 0, 0, 31, 31, 5, 5, 1, 30, 150},
    {"stereo48_sba_ms2_short_tns", 48000, 2, "01230", 1, 2, 0, 1, 40, 12, 22, 5, 5, 2, 30, 146},
    {"mono44_sba_short_pns", 44100, 1, "0122", 1, 0, 1, 0, 40, 10, 17, 3, 3, 1, 30, 140},
};

void PrintTo(const StreamCase &c, std::ostream *os) { *os << c.name; }

// One frame of random content that the case's models and types carry.
std::unique_ptr<FrameContent> make_content(const StreamCase &c, int32_t seq, int32_t top_layer,
                                           std::mt19937 &rng) {
    kqbsac::testing::ContentSpec spec;
    spec.rate = c.rate;
    spec.channels = c.channels;
    spec.window_sequence = seq;
    spec.max_sfb = c.max_sfb;
    spec.max_sfb_drop = seq == EIGHT_SHORT_SEQUENCE ? 2 : 5;
    spec.sba = c.sba;
    spec.ms_mask = c.ms_mask;
    spec.pns = c.pns;
    spec.tns = c.tns;
    spec.top_layer = top_layer;
    spec.base_band = c.base_band;
    spec.cband_si_type = c.cband_si_type;
    spec.base_model = c.base_model;
    spec.enh_model = c.enh_model;
    spec.base_snf_thr = c.base_snf_thr;
    spec.magnitude = c.level;
    spec.draws = kqbsac::testing::Draws::kModulo;
    spec.sf = c.sf;
    spec.noise_energy = c.sf - 70;
    // Sparse spectra: half the bands, a quarter of their coefficients.
    spec.band_modulus = 2;
    spec.band_on_zero = false;
    spec.coef_modulus = 4;
    return kqbsac::testing::random_frame_content(spec, rng);
}

// Where a frame at the rate of `layer` ends: its budget in bits, and the
// whole bytes within it.
int32_t layer_budget_bits(int32_t rate, int32_t channels, int32_t layer) {
    LayerInfo layers[kLayerRecords];
    build_layer_budget(rate, channels, 1024, layers);
    return layers[layer].budget_bits;
}

int32_t layer_end_bytes(int32_t rate, int32_t channels, int32_t layer) {
    return layer_budget_bits(rate, channels, layer) / 8;
}

struct Stream {
    int32_t rate = 0, channels = 0;
    std::vector<uint8_t> asc;
    std::vector<std::unique_ptr<FrameContent>> content;
    std::vector<std::unique_ptr<WrittenFrame>> frames;  // complete frames
    std::string error;
};

// Writes one frame so that it carries everything: at the top layer's end,
// as a stream at that rate, when its content fits there and the end lies
// within 512 bytes, else at the smallest length that holds it. While the
// top layer does not reach max_sfb the base band is widened, then the top
// layer raised.
std::unique_ptr<WrittenFrame> write_complete(FrameContent *f, std::string *error) {
    auto w = std::make_unique<WrittenFrame>();
    while (writer::write_frame(*f, 0, w.get()) != 0) {
        if (w->error.find("top layer") == std::string::npos || f->header.top_layer >= 63) {
            *error = w->error;
            return nullptr;
        }
        if (f->header.base_band < 31) {
            ++f->header.base_band;
        } else {
            ++f->header.top_layer;
        }
    }
    const FrameHeader &h = f->header;
    const int32_t top_end = layer_end_bytes(h.sampling_rate, h.channels, h.top_layer);
    if (static_cast<int32_t>(w->bytes.size()) < top_end && top_end <= 512 &&
        writer::write_frame(*f, top_end, w.get()) != 0) {
        *error = w->error;
        return nullptr;
    }
    if (!w->complete) {
        *error = "frame not complete";
        return nullptr;
    }
    return w;
}

const Stream &stream_for(const StreamCase &c) {
    static std::map<std::string, std::unique_ptr<Stream>> cache;
    auto &slot = cache[c.name];
    if (slot) return *slot;
    slot = std::make_unique<Stream>();
    Stream &s = *slot;
    s.rate = c.rate;
    s.channels = c.channels;
    s.asc = writer::make_audio_specific_config(c.rate, c.channels, 0, 0, 0);
    std::mt19937 rng(static_cast<uint32_t>(c.rate * 7 + c.channels));
    for (const char *p = c.windows; *p && s.error.empty(); ++p) {
        s.content.push_back(make_content(c, *p - '0', c.top_layer, rng));
        auto w = write_complete(s.content.back().get(), &s.error);
        if (w) s.frames.push_back(std::move(w));
    }
    return s;
}

// --- decoding ---------------------------------------------------------------

// One frame through the header parser and the layered decoder, on a state
// set up for a fresh stream as the decoder's set-up leaves it; a: target
// rate, 0 for full rate.
struct Layered {
    int rc = -1;
    std::unique_ptr<DecoderState> s;
};

Layered decode_layered(const std::vector<uint8_t> &bytes, int32_t rate, int32_t channels,
                       int32_t a) {
    Layered d;
    d.s = kqbsac::testing::fresh_stream_state(rate, channels);
    DecoderState &s = *d.s;
    BitReader r;
    if (bit_reader_init(&r, bytes.data(), bytes.size()) != 0) return d;
    if (parse_frame_header(&s.header, &s.side, s.tns, s.bands, r) != Status::kOk) return d;
    const int32_t target = a ? a : s.header.top_layer + 16;
    d.rc = decode_bsac_layers(s.kernels.bsac, target, &s.header, &s.side, &s.bsac, s.bands,
                              s.spectrum, r) == Status::kOk
               ? 0
               : -1;
    return d;
}

// Calls fn(ch, window_pos, decode_pos, group, j) for every coefficient:
// its position in window order, in decoding order (groups interleaved in
// units of four), its window group and its index in the group.
template <class Fn>
void each_coefficient(const FrameHeader &h, Fn &&fn) {
    for (int ch = 0; ch < h.channels; ++ch) {
        if (h.window_sequence != EIGHT_SHORT_SEQUENCE) {
            for (int k = 0; k < 1024; ++k) fn(ch, k, k, 0, k);
            continue;
        }
        for (int g = 0, w0 = 0; g < h.num_window_groups; w0 += h.window_group_length[g], ++g) {
            const int L = h.window_group_length[g];
            for (int w = 0; w < L; ++w)
                for (int k = 0; k < 128; ++k) {
                    const int j = ((k / 4) * L + w) * 4 + k % 4;
                    fn(ch, (w0 + w) * 128 + k, w0 * 128 + j, g, j);
                }
        }
    }
}

// The decoded value at a decoding-order position.
int32_t decoded_value(const DecoderState &s, int ch, int window_pos, int decode_pos) {
    return s.header.window_sequence == EIGHT_SHORT_SEQUENCE
               ? s.bsac.quant_spec_interleaved[ch][decode_pos]
               : s.spectrum[ch][window_pos];
}

// Checks that `part` holds the top bit-planes of `whole` coefficient by
// coefficient: a coefficient `part` brought in with p planes still to
// decode equals `whole` with its low p bits cleared, with the same sign
// once its sign was decoded (until then it reads positive); coefficients
// `part` never reached are zero.
::testing::AssertionResult holds_top_planes(const DecoderState &part,
                                            const std::function<int32_t(int, int, int)> &whole) {
    std::string fault;
    each_coefficient(part.header, [&](int ch, int wp, int dp, int g, int j) {
        if (!fault.empty()) return;
        const int32_t y = decoded_value(part, ch, wp, dp), x = whole(ch, wp, dp);
        const CoefState &cs = part.bsac.coef[dp][ch];
        // A coefficient whose sign is still due has its bit on the plane
        // planes_left already.
        const int low = cs.planes_left - (cs.mag_bits != 0 && !cs.sign_done ? 1 : 0);
        bool ok;
        if (j >= part.bsac.ranges[g].spec_end) {
            ok = y == 0;
        } else {
            const uint32_t ax = static_cast<uint32_t>(std::abs(x)),
                           ay = static_cast<uint32_t>(std::abs(y));
            ok = ((ax >> low) << low) == ay;
            if (y != 0) ok = ok && (cs.sign_done ? (y < 0) == (x < 0) : y > 0);
        }
        if (!ok)
            fault = "ch " + std::to_string(ch) + " coefficient " + std::to_string(wp) + ": " +
                    std::to_string(y) + " (" + std::to_string(cs.planes_left) +
                    " planes left) of " + std::to_string(x);
    });
    if (fault.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << fault;
}

// What a host gets through the exported functions: frames_per_call frames
// per access unit, every MORE_OUTPUT drained by further calls with the
// same descriptor, into a buffer of `capacity` bytes.
struct ApiRun {
    std::vector<int32_t> results;  // the last result for each access unit
    std::vector<int16_t> pcm;      // interleaved
};

ApiRun decode_api(const Stream &s, const std::vector<std::vector<uint8_t>> &frames,
                  int frames_per_call, int32_t capacity, uint32_t target) {
    ApiRun run;
    KQ_BSAC_ConfigDescriptor cfg{s.asc.data(), static_cast<int32_t>(s.asc.size()), 0};
    KQ_BSAC_Handle h = nullptr;
    if (KQ_BSAC_decoder_open(&h, &cfg, 1) != KQ_BSAC_OK) return run;
    if (target) {
        const KQ_BSAC_RateConfig rate{64, target};
        run.results.push_back(KQ_BSAC_decoder_set_config(h, &rate, KQ_BSAC_CONFIG_RATE));
    }
    std::vector<uint8_t> buf(static_cast<std::size_t>(capacity));
    for (std::size_t f = 0; f < frames.size(); f += static_cast<std::size_t>(frames_per_call)) {
        std::vector<uint8_t> chunk;
        for (std::size_t i = f;
             i < std::min(frames.size(), f + static_cast<std::size_t>(frames_per_call)); ++i)
            chunk.insert(chunk.end(), frames[i].begin(), frames[i].end());
        KQ_BSAC_InputDescriptor in{0, chunk.data(), static_cast<int32_t>(chunk.size()), 0};
        int32_t rc;
        int calls = 0;
        do {
            KQ_BSAC_OutputDescriptor out{buf.data(), capacity, 0};
            rc = KQ_BSAC_decoder_dec(h, &in, &out);
            for (int32_t i = 0; i + 1 < out.written; i += 2)
                run.pcm.push_back(static_cast<int16_t>(buf[static_cast<std::size_t>(i)] |
                                                       buf[static_cast<std::size_t>(i) + 1] << 8));
        } while (rc == KQ_BSAC_MORE_OUTPUT && ++calls < 100);
        run.results.push_back(rc);
    }
    KQ_BSAC_decoder_close(h);
    return run;
}

std::vector<std::vector<uint8_t>> bytes_of(const Stream &s) {
    std::vector<std::vector<uint8_t>> out;
    for (const auto &w : s.frames) out.push_back(w->bytes);
    return out;
}

FrameModel model_of(const FrameContent &c, const WrittenFrame &w) {
    FrameModel m;
    m.h = w.header;
    m.side = c.side;
    for (int ch = 0; ch < 2; ++ch) {
        m.tns[ch] = c.tns[ch];
        std::copy(c.spectrum[ch], c.spectrum[ch] + 1024, m.q[ch]);
    }
    return m;
}

FrameModel model_of(const DecoderState &s) {
    FrameModel m;
    m.h = s.header;
    m.side = s.side;
    for (int ch = 0; ch < 2; ++ch) {
        m.tns[ch] = s.tns[ch];
        std::copy(s.spectrum[ch], s.spectrum[ch] + 1024, m.q[ch]);
    }
    return m;
}

// The noise the decoder's generator put into each frame's noise bands, from
// the generator state the decoding started with; returns the state after
// the last frame. The values come from the process-wide generator, so they
// are taken from the noise fill itself, run on a scratch spectrum.
NoiseGeneratorState fill_noise(std::vector<FrameModel> *models, const NoiseGeneratorState &start,
                               const BandTables &bands) {
    constexpr int32_t kUntouched = INT32_MIN;
    set_noise_state_for_test(start);
    for (FrameModel &m : *models) {
        if (!m.h.pns_data_present) continue;
        auto scratch = std::make_unique<int32_t[][1024]>(2);
        std::fill(&scratch[0][0], &scratch[0][0] + 2048, kUntouched);
        apply_noise_substitution(m.h, scratch.get(), m.side, bands);
        for (int ch = 0; ch < m.h.channels; ++ch)
            for (int p = 0; p < 1024; ++p)
                if (scratch[ch][p] != kUntouched) m.noise[ch].emplace_back(p, scratch[ch][p]);
    }
    return noise_state_for_test();
}

bool same_noise_state(const NoiseGeneratorState &a, const NoiseGeneratorState &b) {
    return a.noise_seed == b.noise_seed &&
           std::equal(std::begin(a.band_seed), std::end(a.band_seed), b.band_seed);
}

// The synthesis of a stream, interleaved, and per frame whether its PCM is
// an expectation for the fixed-point path: the decoder's transform serves
// coefficients up to 2^27 (with its 5 fractional bits, 2^22 in spectral
// units); a frame above that, and the frame after it through the overlap,
// have none. Coded content stays far below; frames cut short may decode
// to anything.
struct Reference {
    std::vector<double> pcm;
    std::vector<bool> in_range;
};

Reference reference_pcm(int32_t rate, int32_t channels, const std::vector<FrameModel> &models) {
    auto ref = std::make_unique<ReferenceSynthesis>(rate, channels);
    Reference out;
    double pcm[2][1024];
    bool prev_in_range = true;
    for (const FrameModel &m : models) {
        const bool in_range = ref->frame(m, pcm) < 4194304.0;
        out.in_range.push_back(in_range && prev_in_range);
        prev_in_range = in_range;
        for (int n = 0; n < 1024; ++n)
            for (int ch = 0; ch < channels; ++ch) out.pcm.push_back(pcm[ch][n]);
    }
    return out;
}

// The decoder's PCM against the double-precision synthesis, the 16-bit
// range applied to both. The rounding to 16 bits accounts for half a step;
// the fixed-point path adds its own error: coefficients truncated to 1/32
// of a unit, a transform within 4 coefficient units of the exact one (a
// quarter of a step after the window and the division by 32), Q31 windows
// within 100 units. TNS taps in Q20 err by about 2^-20 of the signal per
// tap, times the filter's gain: the test filters are mild (reflection
// coefficients up to 0.43), so that stays far below a step too. The cases
// stay within 0.93 of the exact value; one and a half steps leaves room
// without hiding a wrong tool, which costs far more.
constexpr double kPcmTolerance = 1.5;

::testing::AssertionResult pcm_matches(const std::vector<int16_t> &got,
                                       const std::vector<double> &want, int32_t channels,
                                       const std::vector<bool> &in_range = {}) {
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << got.size() << " samples, expected " << want.size();
    const std::size_t per_frame = static_cast<std::size_t>(1024 * channels);
    double worst = 0;
    std::size_t at = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (!in_range.empty() && !in_range[i / per_frame]) continue;
        const double e = std::abs(got[i] - std::clamp(want[i], -32768.0, 32767.0));
        if (e > worst) worst = e, at = i;
    }
    if (worst <= kPcmTolerance) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "frame " << at / per_frame << " sample " << (at % per_frame) / channels << " ch "
           << at % channels << ": " << got[at] << " against " << want[at];
}

double rms(const std::vector<double> &v) {
    double sum = 0;
    for (double x : v) sum += x * x;
    return v.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(v.size()));
}

// Decodes the frames through the API and checks the PCM against the
// synthesis of the models (the noise taken from the generator state the
// decoding started with); returns how many frames had an expectation.
int expect_api_pcm(const Stream &s, const std::vector<std::vector<uint8_t>> &frames,
                   std::vector<FrameModel> models, int frames_per_call, int32_t capacity,
                   uint32_t target) {
    const NoiseGeneratorState start = noise_state_for_test();
    const ApiRun run = decode_api(s, frames, frames_per_call, capacity, target);
    const NoiseGeneratorState after = noise_state_for_test();
    for (std::size_t i = 0; i < run.results.size(); ++i)
        EXPECT_EQ(run.results[i], KQ_BSAC_OK) << "call " << i;
    BandTables bands;
    build_band_tables(s.rate, 1024, &bands);
    EXPECT_TRUE(same_noise_state(fill_noise(&models, start, bands), after))
        << "the decoder drew other noise than its frames call for";
    set_noise_state_for_test(after);
    const Reference want = reference_pcm(s.rate, s.channels, models);
    EXPECT_TRUE(pcm_matches(run.pcm, want.pcm, s.channels, want.in_range));
    return static_cast<int>(std::count(want.in_range.begin(), want.in_range.end(), true));
}

class StreamDecoding : public ::testing::TestWithParam<StreamCase> {};

TEST_P(StreamDecoding, FullRateGivesTheCodedSpectraAndTheirSynthesis) {
    const StreamCase &c = GetParam();
    const Stream &s = stream_for(c);
    ASSERT_EQ(s.error, "");
    std::vector<FrameModel> models;
    for (std::size_t f = 0; f < s.frames.size(); ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        const FrameContent &in = *s.content[f];
        const Layered d = decode_layered(s.frames[f]->bytes, c.rate, c.channels, 0);
        ASSERT_EQ(d.rc, 0);
        const FrameHeader &h = d.s->header;
        EXPECT_EQ(h.window_sequence, in.header.window_sequence);
        for (int ch = 0; ch < c.channels; ++ch)
            for (int k = 0; k < 1024; ++k)
                ASSERT_EQ(d.s->spectrum[ch][k], in.spectrum[ch][k]) << "ch " << ch << " k " << k;
        const SideInfo &got = d.s->side, &want = in.side;
        for (int b = 0; b < h.num_window_groups * h.max_sfb; ++b) {
            for (int ch = 0; ch < c.channels; ++ch) {
                EXPECT_EQ(got.scalefactor[ch][b], want.scalefactor[ch][b])
                    << "ch " << ch << " band " << b;
                EXPECT_EQ(got.noise_flag[ch][b], want.noise_flag[ch][b])
                    << "ch " << ch << " band " << b;
            }
            if (c.channels == 2) {
                EXPECT_EQ(got.ms_used[b] != 0, want.ms_used[b] != 0) << b;
                EXPECT_EQ(got.intensity_mode[b], want.intensity_mode[b]) << b;
                EXPECT_EQ(got.noise_mode[b], want.noise_mode[b]) << b;
            }
        }
        models.push_back(model_of(in, *s.frames[f]));
    }

    const std::vector<std::vector<uint8_t>> frames = bytes_of(s);
    const int32_t frame_pcm = 2048 * c.channels;
    const int count = static_cast<int>(frames.size());
    EXPECT_EQ(expect_api_pcm(s, frames, models, 1, frame_pcm, 0), count);
    EXPECT_EQ(expect_api_pcm(s, frames, models, 3, 3000, 0), count);

    // The comparison means something: the stream is far from silent.
    EXPECT_GT(rms(reference_pcm(c.rate, c.channels, models).pcm), 50.0);
}

TEST_P(StreamDecoding, LowerTargetsGiveWhatTheLayersHold) {
    const StreamCase &c = GetParam();
    const Stream &s = stream_for(c);
    ASSERT_EQ(s.error, "");
    // Every target: never a failure; with sba_mode 0 the top bit-planes.
    int32_t inside_segment = 0;  // a target whose last layer ends inside a segment (sba_mode 1)
    for (int32_t a = 16; a < 16 + c.top_layer; ++a)
        for (std::size_t f = 0; f < s.frames.size(); ++f) {
            const Layered d = decode_layered(s.frames[f]->bytes, c.rate, c.channels, a);
            ASSERT_EQ(d.rc, 0) << "target " << a << " frame " << f;
            if (c.sba) {
                const int32_t last = d.s->bsac.base_layer_count + a - 16 - 1;
                if (!inside_segment && f == 0 && last >= 0 && !d.s->bsac.layers[last].last_in_cband)
                    inside_segment = a;
                continue;
            }
            const FrameContent &in = *s.content[f];
            EXPECT_TRUE(
                holds_top_planes(*d.s, [&](int ch, int wp, int) { return in.spectrum[ch][wp]; }))
                << "target " << a << " frame " << f;
        }
    // From 22050 Hz on an enhancement layer covers part of a coding band.
    if (c.sba && c.rate >= 22050) {
        ASSERT_NE(inside_segment, 0) << "no target ends inside a segment";
    }

    // Through the API at chosen targets: the synthesis of what the layered
    // decoding gives.
    std::vector<int32_t> targets = {16, 16 + c.top_layer / 2};
    if (inside_segment) targets = {inside_segment};
    if (c.top_layer == 0) targets.clear();
    for (int32_t a : targets) {
        SCOPED_TRACE("target " + std::to_string(a));
        std::vector<FrameModel> models;
        for (const auto &w : s.frames)
            models.push_back(model_of(*decode_layered(w->bytes, c.rate, c.channels, a).s));
        EXPECT_EQ(
            expect_api_pcm(s, bytes_of(s), models, 2, 2048 * c.channels, static_cast<uint32_t>(a)),
            static_cast<int>(models.size()));
    }
}

TEST_P(StreamDecoding, FramesCutShortDecodeTheBitsTheyHold) {
    const StreamCase &c = GetParam();
    const Stream &s = stream_for(c);
    ASSERT_EQ(s.error, "");
    int held_checked = 0, compared = 0;
    for (int quarters : {3, 1}) {
        SCOPED_TRACE(std::to_string(quarters) + " quarters");
        std::vector<std::vector<uint8_t>> cut;
        std::vector<FrameModel> models;
        for (std::size_t f = 0; f < s.frames.size(); ++f) {
            const std::vector<uint8_t> &whole = s.frames[f]->bytes;
            const auto n =
                static_cast<int32_t>(whole.size() * static_cast<std::size_t>(quarters) / 4);
            std::vector<uint8_t> part(whole.begin(), whole.begin() + n);
            writer::patch_frame_length(part.data(), n);
            const Layered d = decode_layered(part, c.rate, c.channels, 0);
            ASSERT_EQ(d.rc, 0) << "frame " << f;
            models.push_back(model_of(*d.s));
            cut.push_back(std::move(part));

            // Layers held whole (sba_mode 0: with room for the decoder's
            // look-ahead; sba_mode 1: whole segments) decode as those of the
            // uncut frame at that target: the layout keeps its end at the
            // top layer's budget. Only when the uncut frame ends there too.
            // In short-window sba_mode 1 frames the spare bits of a segment
            // go on to later layers of other groups, so cut layers change
            // what held segments refine; those are left out.
            const FrameHeader &h = s.frames[f]->header;
            if (h.frame_bits > layer_budget_bits(c.rate, c.channels, h.top_layer)) continue;
            if (c.sba && h.window_sequence == EIGHT_SHORT_SEQUENCE) continue;
            const Layered full = decode_layered(whole, c.rate, c.channels, 0);
            const LayerInfo *layers = full.s->bsac.layers;
            const int32_t base = full.s->bsac.base_layer_count;
            for (int32_t e = h.top_layer; e >= 0; --e) {
                const int32_t k = base + e;
                const bool held = c.sba
                                      ? layers[k].start_bit <= 8 * n && layers[k - 1].last_in_cband
                                      : layers[k].start_bit + 64 <= 8 * n;
                if (!held) continue;
                const Layered upto = decode_layered(whole, c.rate, c.channels, 16 + e);
                EXPECT_TRUE(holds_top_planes(
                    *upto.s,
                    [&](int ch, int wp, int dp) { return decoded_value(*d.s, ch, wp, dp); }))
                    << "frame " << f << " up to layer " << e;
                ++held_checked;
                break;
            }
        }
        compared += expect_api_pcm(s, cut, models, 1, 2048 * c.channels, 0);
    }
    EXPECT_GT(compared, 0) << "no cut frame within the fixed-point range";
    // With top_layer 0 the base layer reaches the frame's end: nothing is
    // held whole.
    if (c.top_layer > 0) {
        EXPECT_GT(held_checked, 0) << "no frame holds a layer whole";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StreamDecoding, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StreamCase> &i) {
                             return std::string(i.param.name);
                         });

// A stereo 44.1 kHz access unit of two frames of 300 and 200 bytes into a
// 4096-byte buffer: the first call delivers the first frame and keeps the
// second, the next call delivers it whatever it carries, and only the call
// after that takes new data.
TEST(StreamDecodingExample, TwoFramesOf300And200BytesThroughOneFrameOfBuffer) {
    const StreamCase c = {"example", 44100, 2, "0", 0, 1, 0, 0, 0, 4, 22, 5, 6, 1, 40, 146, 28};
    std::mt19937 rng(5);
    std::vector<std::unique_ptr<FrameContent>> content;
    std::vector<WrittenFrame> frames(3);
    std::vector<FrameModel> models;
    const int32_t lengths[] = {300, 200, 250};
    for (int f = 0; f < 3; ++f) {
        // The highest top layer that ends within the frame.
        int32_t top = 0;
        while (top < 63 && layer_end_bytes(c.rate, 2, top + 1) <= lengths[f]) ++top;
        content.push_back(make_content(c, ONLY_LONG_SEQUENCE, top, rng));
        for (int tries = 0;
             tries < 32 && writer::write_frame(*content[f], lengths[f], &frames[f]) != 0; ++tries)
            ++content[f]->header.base_band;
        ASSERT_EQ(frames[f].bytes.size(), static_cast<std::size_t>(lengths[f])) << frames[f].error;
        ASSERT_TRUE(frames[f].complete);
        models.push_back(model_of(*content[f], frames[f]));
    }
    const std::vector<double> want = reference_pcm(c.rate, 2, models).pcm;
    EXPECT_GT(rms(want), 50.0);
    auto frame_pcm = [&](int f) {
        return std::vector<double>(want.begin() + 2048 * f, want.begin() + 2048 * (f + 1));
    };

    const std::vector<uint8_t> asc = writer::make_audio_specific_config(c.rate, 2, 0, 0, 0);
    KQ_BSAC_ConfigDescriptor cfg{asc.data(), static_cast<int32_t>(asc.size()), 0};
    KQ_BSAC_Handle h = nullptr;
    ASSERT_EQ(KQ_BSAC_decoder_open(&h, &cfg, 1), KQ_BSAC_OK);
    std::vector<uint8_t> au = frames[0].bytes;
    au.insert(au.end(), frames[1].bytes.begin(), frames[1].bytes.end());
    std::vector<uint8_t> buf(4096);
    auto call = [&](KQ_BSAC_InputDescriptor *in, std::vector<int16_t> *pcm) {
        KQ_BSAC_OutputDescriptor out{buf.data(), 4096, -1};
        const int32_t rc = KQ_BSAC_decoder_dec(h, in, &out);
        EXPECT_EQ(out.written, 4096);
        pcm->clear();
        for (int32_t i = 0; i + 1 < out.written; i += 2)
            pcm->push_back(static_cast<int16_t>(buf[static_cast<std::size_t>(i)] |
                                                buf[static_cast<std::size_t>(i) + 1] << 8));
        return rc;
    };
    std::vector<int16_t> pcm;
    KQ_BSAC_InputDescriptor first{0, au.data(), 500, 0};
    EXPECT_EQ(call(&first, &pcm), KQ_BSAC_MORE_OUTPUT);
    EXPECT_EQ(first.consumed, 500);
    EXPECT_TRUE(pcm_matches(pcm, frame_pcm(0), 2));

    KQ_BSAC_InputDescriptor next{0, frames[2].bytes.data(), 250, 0};
    EXPECT_EQ(call(&next, &pcm), KQ_BSAC_OK);
    EXPECT_EQ(next.consumed, 0);  // not looked at
    EXPECT_TRUE(pcm_matches(pcm, frame_pcm(1), 2));

    EXPECT_EQ(call(&next, &pcm), KQ_BSAC_OK);
    EXPECT_EQ(next.consumed, 250);
    EXPECT_TRUE(pcm_matches(pcm, frame_pcm(2), 2));
    KQ_BSAC_decoder_close(h);
}

}  // namespace
}  // namespace kqbsac::e2e
