// SPDX-License-Identifier: BSD-2-Clause
// Frames written by the layered frame writer, decoded by the decoder's own
// header parser and layered decoding: at full rate everything comes back;
// with sba_mode 0 every lower target gives each coefficient's top
// bit-planes; cut frames and sba_mode 1 targets inside a segment decode
// without failing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "../support/frame_content.h"
#include "../support/stream_state.h"
#include "bitstream/bit_reader.h"
#include "bsac/bsac_state.h"
#include "bsac/layer_layout.h"
#include "bsac/layered_decoder.h"
#include "frame/frame_header_parser.h"
#include "tables/band_tables.h"
#include "tables/bsac_models.h"
#include "writer/frame_writer.h"
#include "writer/header_writer.h"
#include "writer/pcm_encoder.h"

namespace kqbsac::writer {
namespace {

struct Case {
    const char *name;
    int32_t rate, channels, seq, grouping, sba, ms_mask, pns, tns;
    int32_t base_model, enh_model, top_layer, base_band, cband_si_type, base_snf_thr;
    int32_t max_sfb;    // 0: all bands of the window
    int32_t magnitude;  // largest quantised value
};

// The cases cover rates 8000 to 48000, mono and stereo, every window
// sequence with groupings, both sba modes, ms_mask_present 0 to 3, noise
// substitution, TNS and the scalefactor models 0 to 7.
const Case kCases[] = {
    {"mono48_long", 48000, 1, ONLY_LONG_SEQUENCE, 0, 0, 0, 0, 0, 3, 4, 24, 6, 17, 1, 40, 300},
    {"mono44_start_tns", 44100, 1, LONG_START_SEQUENCE, 0, 0, 0, 0, 1, 7, 7, 30, 8, 22, 2, 0, 2000},
    {"stereo32_stop_ms1", 32000, 2, LONG_STOP_SEQUENCE, 0, 0, 1, 0, 1, 5, 6, 20, 10, 12, 1, 40, 30},
    {"stereo24_short_ms2", 24000, 2, EIGHT_SHORT_SEQUENCE, 0x5B, 0, 2, 0, 0, 2, 3, 16, 12, 17, 3,
     12, 40},
    {"stereo22_long_is", 22050, 2, ONLY_LONG_SEQUENCE, 0, 0, 3, 0, 0, 6, 5, 12, 8, 21, 1, 40, 60},
    {"mono16_short_all", 16000, 1, EIGHT_SHORT_SEQUENCE, 0x00, 0, 0, 0, 1, 1, 2, 8, 8, 8, 4, 12,
     20},
    {"stereo12_long_pns", 12000, 2, ONLY_LONG_SEQUENCE, 0, 0, 1, 1, 0, 4, 4, 10, 6, 17, 1, 30, 200},
    {"mono11_long_pns_model0", 11025, 1, ONLY_LONG_SEQUENCE, 0, 0, 0, 1, 0, 0, 0, 6, 10, 12, 1, 0,
     50},
    {"stereo8_short_is_pns", 8000, 2, EIGHT_SHORT_SEQUENCE, 0x7F, 0, 3, 1, 0, 7, 7, 4, 30, 24, 1,
     12, 60},
    {"mono48_sba", 48000, 1, ONLY_LONG_SEQUENCE, 0, 1, 0, 0, 0, 3, 3, 32, 5, 17, 1, 42, 150},
    {"stereo44_short_sba_ms1", 44100, 2, EIGHT_SHORT_SEQUENCE, 0x35, 1, 1, 0, 1, 5, 5, 24, 20, 22,
     2, 11, 30},
    {"stereo16_long_sba_is_pns", 16000, 2, LONG_START_SEQUENCE, 0, 1, 3, 1, 0, 7, 6, 20, 8, 17, 1,
     36, 250},
    {"mono8_stop_sba", 8000, 1, LONG_STOP_SEQUENCE, 0, 1, 0, 0, 1, 2, 7, 6, 8, 31, 3, 10, 30000},
    {"stereo24_short_sba_ms3", 24000, 2, EIGHT_SHORT_SEQUENCE, 0x6A, 1, 3, 0, 1, 6, 7, 14, 16, 17,
     1, 12, 30},
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

// A frame of random content that the chosen models and types can carry.
std::unique_ptr<FrameContent> make_frame(const Case &c, uint32_t seed) {
    std::mt19937 rng(seed);
    kqbsac::testing::ContentSpec spec;
    spec.rate = c.rate;
    spec.channels = c.channels;
    spec.window_sequence = c.seq;
    spec.window_shape = static_cast<int32_t>(seed & 1);
    spec.grouping = c.grouping;
    spec.max_sfb = c.max_sfb;
    spec.sba = c.sba;
    spec.ms_mask = c.ms_mask;
    spec.pns = c.pns;
    spec.tns = c.tns;
    spec.tns_style = kqbsac::testing::TnsStyle::kPlain;
    spec.top_layer = c.top_layer;
    spec.base_band = c.base_band;
    spec.cband_si_type = c.cband_si_type;
    spec.base_model = c.base_model;
    spec.enh_model = c.enh_model;
    spec.base_snf_thr = c.base_snf_thr;
    spec.magnitude = c.magnitude;
    auto f = kqbsac::testing::random_frame_content(spec, rng);
    // The case's base band is widened until the top layer reaches max_sfb.
    BandTables t;
    build_band_tables(c.rate, kFrameLen, &t);
    FrameHeader &h = f->header;
    while (h.base_band < 31 && !top_layer_covers(h, t)) ++h.base_band;
    return f;
}

// Bytes of a frame that ends where the top layer ends.
int32_t top_layer_end(const Case &c) {
    LayerInfo layers[kLayerRecords];
    build_layer_budget(c.rate, c.channels, kFrameLen, layers);
    return layers[c.top_layer].budget_bits / 8;
}

struct Decoded {
    int rc = -1;
    FrameHeader h;
    SideInfo side;
    TnsChannelData tns[2];
    std::unique_ptr<BsacState> st = std::make_unique<BsacState>();
    int32_t spectrum[2][1024] = {};
};

// Decodes one frame up to target rate a (0: full rate) as the decoder does.
std::unique_ptr<Decoded> decode(const std::vector<uint8_t> &bytes, int32_t rate, int32_t channels,
                                int32_t a) {
    auto d = std::make_unique<Decoded>();
    BandTables t;
    build_band_tables(rate, kFrameLen, &t);
    reset_header_stream_state(&d->h, t.sf_index, rate, channels, kFrameLen);
    build_layer_budget(rate, channels, kFrameLen, d->st->layers);
    BitReader r;
    if (bit_reader_init(&r, bytes.data(), bytes.size()) != 0) return d;
    if (parse_frame_header(&d->h, &d->side, d->tns, t, r) != Status::kOk) return d;
    int32_t target = a ? a : d->h.top_layer + 16;
    d->rc = decode_bsac_layers(kqbsac::testing::detected_bsac_kernels(), target, &d->h, &d->side,
                               d->st.get(), t, d->spectrum, r) == Status::kOk
                ? 0
                : -1;
    return d;
}

void expect_same_side_info(const FrameContent &f, const Decoded &d, int nb) {
    const SideInfo &s = f.side;
    for (int b = 0; b < nb; ++b) {
        for (int ch = 0; ch < f.header.channels; ++ch) {
            EXPECT_EQ(d.side.scalefactor[ch][b], s.scalefactor[ch][b])
                << "ch " << ch << " band " << b;
            if (f.header.pns_data_present) {
                EXPECT_EQ(d.side.noise_flag[ch][b], s.noise_flag[ch][b]) << b;
            }
        }
        if (f.header.channels == 2) {
            EXPECT_EQ(d.side.ms_used[b] != 0, s.ms_used[b] != 0) << b;
            EXPECT_EQ(d.side.intensity_mode[b], s.intensity_mode[b]) << b;
            if (f.header.pns_data_present) {
                EXPECT_EQ(d.side.noise_mode[b], s.noise_mode[b]) << b;
            }
        }
    }
}

class FrameRoundTrip : public ::testing::TestWithParam<Case> {};

TEST_P(FrameRoundTrip, FullRateGivesBackEverythingAndLowerTargetsThePlanesTheyHold) {
    const Case &c = GetParam();
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE(seed);
        auto f = make_frame(c, seed);
        WrittenFrame w;
        ASSERT_EQ(write_frame(*f, 0, &w), 0) << w.error;
        ASSERT_TRUE(w.complete);
        ASSERT_EQ(static_cast<int32_t>(w.bytes.size()), w.header.frame_bits / 8);
        ASSERT_LE(w.bytes.size(), 512u);

        auto d = decode(w.bytes, c.rate, c.channels, 0);
        ASSERT_EQ(d->rc, 0);
        EXPECT_EQ(d->h.top_layer, c.top_layer);
        EXPECT_EQ(d->h.tns_data_present[0], f->header.tns_data_present[0]);
        for (int ch = 0; ch < c.channels; ++ch)
            for (int k = 0; k < 1024; ++k)
                ASSERT_EQ(d->spectrum[ch][k], f->spectrum[ch][k]) << "ch " << ch << " k " << k;
        expect_same_side_info(*f, *d, d->h.num_window_groups * d->h.max_sfb);
        if (c.tns) {
            const TnsWindow &a = d->tns[0].windows[0], &b = f->tns[0].windows[0];
            EXPECT_EQ(a.filters[0].start_band, b.filters[0].start_band);
            EXPECT_EQ(a.filters[0].coef[1], b.filters[0].coef[1]);
        }

        // The length is the smallest: a byte less (where a fixed length may
        // go, at the top layer's end or above) no longer carries everything.
        if (static_cast<int32_t>(w.bytes.size()) - 1 >= top_layer_end(c)) {
            WrittenFrame shorter;
            ASSERT_EQ(write_frame(*f, static_cast<int32_t>(w.bytes.size()) - 1, &shorter), 0)
                << shorter.error;
            EXPECT_FALSE(shorter.complete);
        }

        // Lower targets: with sba_mode 0 each coefficient holds a prefix of its
        // magnitude bits, at least as long as at the target below; with
        // sba_mode 1 (a target may end inside a segment) decoding never fails.
        std::vector<int32_t> prev_planes(2048, 0);
        for (int32_t a = 16; a < 16 + c.top_layer; ++a) {
            auto low = decode(w.bytes, c.rate, c.channels, a);
            ASSERT_EQ(low->rc, 0) << "target " << a;
            if (c.sba) continue;
            for (int ch = 0; ch < c.channels; ++ch)
                for (int k = 0; k < 1024; ++k) {
                    const int32_t x = f->spectrum[ch][k], y = low->spectrum[ch][k];
                    const uint32_t ax = static_cast<uint32_t>(std::abs(x)),
                                   ay = static_cast<uint32_t>(std::abs(y));
                    int q = 0;
                    while (q <= 16 && ((ax >> q) << q) != ay) ++q;
                    ASSERT_LE(q, 16)
                        << "target " << a << " ch " << ch << " k " << k << ": " << y << " of " << x;
                    int32_t kept = ay ? 17 - q : 0;
                    EXPECT_GE(kept, prev_planes[ch * 1024 + k]) << "target " << a << " k " << k;
                    prev_planes[ch * 1024 + k] = kept;
                    // A sign not yet decoded reads positive.
                    if (y != 0 && (y < 0) != (x < 0)) {
                        EXPECT_GT(y, 0) << "target " << a << " k " << k;
                    }
                }
        }

        // Frames cut short (frame_length rewritten) decode without failing.
        for (std::size_t cut : {w.bytes.size() * 2 / 3, w.bytes.size() / 3, std::size_t{8}}) {
            if (cut < 8) continue;
            std::vector<uint8_t> part(w.bytes.begin(), w.bytes.begin() + static_cast<long>(cut));
            patch_frame_length(part.data(), static_cast<int32_t>(cut));
            auto cd = decode(part, c.rate, c.channels, 0);
            EXPECT_EQ(cd->rc, 0) << "cut to " << cut;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameRoundTrip, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &i) {
                             return std::string(i.param.name);
                         });

// At a fixed length (a stream at the top layer's rate) the frame carries
// what its layers hold, and the decoder gets what the writer says it gets:
// exactly with sba_mode 1, whose segments close within their bits; with
// sba_mode 0 up to the last few symbols, whose closing bits may fall behind
// the frame.
TEST_P(FrameRoundTrip, FixedLengthFramesDecodeAsTheWriterSays) {
    const Case &c = GetParam();
    const int32_t top = top_layer_end(c);
    int fitted = 0;
    for (uint32_t seed = 1; seed <= 2; ++seed) {
        auto f = make_frame(c, seed);
        WrittenFrame smallest;
        ASSERT_EQ(write_frame(*f, 0, &smallest), 0);
        const int32_t full = static_cast<int32_t>(smallest.bytes.size());
        for (int32_t len : {top, top + 5, top + 40, full - 1, full}) {
            // Short of the top layer's end only a complete frame can be written.
            if (len > 512 || (len < top && len != full)) continue;
            WrittenFrame w;
            ASSERT_EQ(write_frame(*f, len, &w), 0) << w.error;
            ASSERT_EQ(static_cast<int32_t>(w.bytes.size()), len);
            auto d = decode(w.bytes, c.rate, c.channels, 0);
            ASSERT_EQ(d->rc, 0);
            if (!w.fits) continue;
            ++fitted;
            int differ = 0;
            for (int ch = 0; ch < c.channels; ++ch)
                for (int k = 0; k < 1024; ++k) differ += d->spectrum[ch][k] != w.decoded[ch][k];
            EXPECT_LE(differ, c.sba ? 0 : 4) << "seed " << seed << " length " << len;
            if (w.complete) {
                EXPECT_EQ(differ, 0);
            }
        }
    }
    EXPECT_GE(fitted, 2);
    // Short of the top layer's end a frame must carry everything.
    auto f = make_frame(c, 1);
    WrittenFrame w;
    ASSERT_EQ(write_frame(*f, 0, &w), 0);
    const int32_t smallest = static_cast<int32_t>(w.bytes.size());
    if (smallest - 1 < top) {
        EXPECT_EQ(write_frame(*f, smallest - 1, &w), -1);
        EXPECT_NE(w.error.find("top layer"), std::string::npos) << w.error;
    }
    if (smallest < top) {
        ASSERT_EQ(write_frame(*f, smallest, &w), 0) << w.error;
        EXPECT_TRUE(w.complete);
    }
}

TEST(FrameWriter, SaysSoWhenAFrameCannotFit) {
    // Full-scale values in every band of a stereo 48 kHz frame need far more than 512 bytes.
    Case c = kCases[0];
    c.channels = 2;
    c.magnitude = 30000;
    c.max_sfb = 49;
    c.top_layer = 40;
    auto f = make_frame(c, 9);
    WrittenFrame w;
    EXPECT_EQ(write_frame(*f, 0, &w), -1);
    EXPECT_NE(w.error.find("512"), std::string::npos) << w.error;
    // At a fixed length the same frame is written, with what its layers hold.
    ASSERT_EQ(write_frame(*f, 400, &w), 0) << w.error;
    EXPECT_FALSE(w.complete);
    EXPECT_EQ(w.bytes.size(), 400u);
    EXPECT_EQ(decode(w.bytes, c.rate, 2, 0)->rc, 0);
}

TEST(FrameWriter, RefusesContentTheFrameCannotCarry) {
    const std::vector<std::pair<const char *, void (*)(FrameContent &)>> breaks = {
        {"value beyond 15 planes", [](FrameContent &f) { f.spectrum[0][3] = 40000; }},
        {"value above max_sfb", [](FrameContent &f) { f.spectrum[0][1023] = 1; }},
        {"scalefactor outside the model", [](FrameContent &f) { f.side.scalefactor[0][5] -= 20; }},
        {"noise flag below pns_start_sfb", [](FrameContent &f) { f.side.noise_flag[0][0] = 1; }},
        {"M/S flag without per-band M/S", [](FrameContent &f) { f.side.ms_used[2] = 1; }},
        {"cband_si_type too narrow", [](FrameContent &f) { f.header.cband_si_type[0] = 0; }},
    };
    for (const auto &[what, brk] : breaks) {
        auto f = make_frame(kCases[0], 4);
        WrittenFrame w;
        ASSERT_EQ(write_frame(*f, 0, &w), 0) << w.error;
        brk(*f);
        EXPECT_EQ(write_frame(*f, 0, &w), -1) << what;
        EXPECT_FALSE(w.error.empty()) << what;
    }
}

// The encoder's own stereo frames, band by band L/R, M/S, intensity and
// noise in one frame, written and decoded by the library: everything comes
// back at full rate and every lower target decodes.
TEST(FrameWriter, EncoderStereoFramesComeBack) {
    struct StereoCase {
        const char *name;
        int32_t kbps, intensity_hz;
        bool pns;
        int32_t ms_mask;
    } cases[] = {
        {"ms_per_band", 48, 0, false, 1},
        {"intensity", 24, 4000, false, 3},
        {"ms_and_noise", 40, 0, true, 1},
        {"intensity_and_noise", 32, 5000, true, 3},
    };
    // Below 2 kHz the same signal in both channels, up to 4 kHz independent
    // channels, above that the right channel half the left: noise on the
    // even bands, a tone on the odd ones.
    BandTables t;
    build_band_tables(48000, kFrameLen, &t);
    std::mt19937 rng(5);
    std::normal_distribution<double> g(0.0, 1.0);
    double coef[2][1024] = {};
    for (int sfb = 0; sfb < t.num_swb_long; ++sfb) {
        const int k0 = t.swb_offset_long[sfb], k1 = t.swb_offset_long[sfb + 1];
        const double hz = k0 * 48000.0 / 2048;
        for (int k = k0; k < k1; ++k) {
            if (hz < 2000) {
                coef[0][k] = coef[1][k] = 20000.0 * g(rng);
            } else if (hz < 4000) {
                coef[0][k] = 20000.0 * g(rng);
                coef[1][k] = 8000.0 * g(rng);
            } else {
                coef[0][k] = sfb & 1 ? (k == k0 ? 4e5 : 100.0 * g(rng)) : 5000.0 * g(rng);
                coef[1][k] = 0.5 * coef[0][k];
            }
        }
    }
    for (const StereoCase &c : cases) {
        SCOPED_TRACE(c.name);
        EncoderOptions opt;
        opt.rate_kbps = c.kbps;
        opt.intensity_hz = c.intensity_hz;
        opt.pns = c.pns;
        auto f = std::make_unique<FrameContent>();
        analyse_frame(FrameSignal{coef, 2, 48000, ONLY_LONG_SEQUENCE, 0, 0}, opt, f.get());
        const FrameHeader &h = f->header;
        ASSERT_EQ(h.ms_mask_present, c.ms_mask);
        ASSERT_EQ(h.pns_data_present, c.pns ? 1 : 0);
        int lr = 0, ms = 0, is = 0;
        for (int b = 0; b < h.max_sfb; ++b) {
            if (f->side.noise_flag[0][b] || f->side.noise_flag[1][b]) continue;
            lr += !f->side.ms_used[b] && !f->side.intensity_mode[b];
            ms += f->side.ms_used[b] != 0;
            is += f->side.intensity_mode[b] != 0;
        }
        EXPECT_GT(lr, 0);
        EXPECT_GT(ms, 0);
        EXPECT_EQ(is > 0, c.intensity_hz > 0);

        WrittenFrame w;
        ASSERT_EQ(write_frame(*f, 0, &w), 0) << w.error;
        ASSERT_TRUE(w.complete);
        auto d = decode(w.bytes, 48000, 2, 0);
        ASSERT_EQ(d->rc, 0);
        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < 1024; ++k)
                ASSERT_EQ(d->spectrum[ch][k], f->spectrum[ch][k]) << "ch " << ch << " k " << k;
        expect_same_side_info(*f, *d, h.max_sfb);
        for (int32_t a = 16; a < 16 + h.top_layer; a += 3)
            EXPECT_EQ(decode(w.bytes, 48000, 2, a)->rc, 0) << "target " << a;
    }
}

}  // namespace
}  // namespace kqbsac::writer
