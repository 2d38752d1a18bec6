// SPDX-License-Identifier: BSD-2-Clause
// The lower layers of a high-rate stream: no layer starts behind the end of
// a frame at its own rate (so a frame cut to a lower rate keeps every layer
// below it), and the base layer holds the base band about as well as a
// stream made for the base rate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bitstream/bit_reader.h"
#include "bsac/layer_layout.h"
#include "common/frame_header.h"
#include "frame/frame_header_parser.h"
#include "tables/band_tables.h"
#include "writer/layer_policy.h"
#include "writer/mdct.h"
#include "writer/pcm_encoder.h"
#include "writer/quality.h"
#include "writer/synth_signal.h"

namespace kqbsac::writer {
namespace {

// Each frame's header as the decoder's parser reads it, with the bit
// position where its layer data begins (byte-aligned).
struct ParsedFrame {
    FrameHeader h;
    int32_t data_start = 0;
};
std::vector<ParsedFrame> parse_headers(const EncodedStream &s, const BandTables &bands) {
    std::vector<ParsedFrame> out;
    for (const auto &f : s.frames) {
        ParsedFrame p;
        SideInfo side;
        TnsChannelData tns[kMaxChannels];
        reset_header_stream_state(&p.h, bands.sf_index, s.sampling_rate, s.channels, kFrameLen);
        BitReader r;
        EXPECT_EQ(bit_reader_init(&r, f.data(), f.size()), 0);
        EXPECT_EQ(parse_frame_header(&p.h, &side, tns, bands, r), Status::kOk);
        p.data_start = (bits_consumed(r) + 7) & ~7;
        out.push_back(p);
    }
    return out;
}

// 1.5 s of music with white noise of the given deviation over it, clipped
// to 16 bits.
WavData music_over_noise(int32_t sampling_rate, int32_t channels, double deviation) {
    WavData in = make_music_signal(sampling_rate, channels, 1.5, 3);
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0.0, deviation);
    for (auto &v : in.samples)
        v = static_cast<int16_t>(std::clamp(v + noise(rng), -32768.0, 32767.0));
    return in;
}

// in encoded at kbps per channel, with or without noise substitution.
bool encode_at(const WavData &in, int32_t kbps, bool pns, EncodedStream *s) {
    EncoderOptions opt;
    opt.rate_kbps = kbps;
    opt.pns = pns;
    std::string error;
    const bool ok = encode_pcm(in, opt, s, &error) == 0;
    EXPECT_TRUE(ok) << error;
    return ok;
}

// Over the frames, the largest amount by which an enhancement layer starts
// behind the end of a frame at its rate.
int32_t worst_overrun_of(const EncodedStream &s) {
    BandTables bands;
    build_band_tables(s.sampling_rate, kFrameLen, &bands);
    int32_t worst = 0;
    for (const ParsedFrame &p : parse_headers(s, bands))
        worst = std::max(worst, worst_layer_overrun(p.h, bands, p.data_start));
    return worst;
}

TEST(LayerPolicy, NoLayerStartsBehindTheEndOfAFrameAtItsRate) {
    // Noise substitution and intensity widen the scalefactor models (and so
    // the side-information estimates) of a channel: the frames where the
    // estimates would move the base layer into the enhancement layers' bits.
    // Music over white noise at 48 kbit/s per channel has such frames.
    struct Case {
        int32_t sampling_rate, channels, kbps;
        bool pns, sba;
        int32_t intensity_hz;
        ShortWindows sw;
        double noise;  // rms of white noise added to the music
    } cases[] = {
        {48000, 2, 48, true, false, 0, ShortWindows::kAuto, 300},
        {48000, 2, 48, true, true, 0, ShortWindows::kAuto, 900},
        {48000, 2, 64, true, false, 3000, ShortWindows::kAuto, 0},
        {44100, 1, 64, true, false, 0, ShortWindows::kAuto, 300},
        {32000, 2, 40, false, false, 0, ShortWindows::kAlways, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.sampling_rate << " Hz, " << c.channels << " ch, "
                                          << c.kbps << " kbit/s, intensity " << c.intensity_hz);
        const WavData in = music_over_noise(c.sampling_rate, c.channels, c.noise);
        EncoderOptions opt;
        opt.rate_kbps = c.kbps;
        opt.pns = c.pns;
        opt.sba = c.sba;
        opt.intensity_hz = c.intensity_hz;
        opt.short_windows = c.sw;
        EncodedStream s;
        std::string error;
        ASSERT_EQ(encode_pcm(in, opt, &s, &error), 0) << error;
        EXPECT_LE(worst_overrun_of(s), 0);
    }
}

TEST(LayerPolicy, NoiseBandsOfATopRateStreamBeginAboveItsBaseLayer) {
    // Music over noise, so that the bands from 4 kHz up are noise-like: at
    // 64 kbit/s per channel no noise band lies inside the base layer's
    // band, whose scalefactors then take a smaller model than the noise
    // energies above; at 48, where the base layer reaches 8 kHz, they do.
    const WavData in = music_over_noise(48000, 2, 600.0);
    BandTables bands;
    build_band_tables(48000, kFrameLen, &bands);
    for (int32_t kbps : {64, 48}) {
        SCOPED_TRACE(kbps);
        EncodedStream s;
        ASSERT_TRUE(encode_at(in, kbps, true, &s));
        int with_noise = 0, inside_base = 0, cheaper_base = 0;
        for (const ParsedFrame &p : parse_headers(s, bands)) {
            if (!p.h.pns_data_present) continue;
            ++with_noise;
            inside_base += bands.swb_offset_long[p.h.pns_start_sfb] < kCbandLen * p.h.base_band;
            // The base layer's scalefactors have a model of their own, which
            // need not hold the noise energies.
            cheaper_base += p.h.base_scf_model[0] < p.h.enh_scf_model[0];
        }
        EXPECT_GT(with_noise, 20);
        if (kbps == 64) {
            EXPECT_EQ(inside_base, 0);
            EXPECT_GT(cheaper_base, with_noise / 2);
        } else {
            EXPECT_EQ(inside_base, with_noise);
        }
    }
}

TEST(LayerPolicy, FramesGivingToTheReservoirKeepTheBaseBandAtTheTopRate) {
    // The music's beats switch to short windows, which long frames give bits
    // to: those end a few layers lower. At 64 kbit/s per channel they keep
    // the base band of the frames at the rate (and code fewer bands); at 48
    // they (nearly all) widen it so that their top layer reaches the rate's
    // bands.
    WavData in = make_music_signal(48000, 2, 3.0, 3);
    BandTables bands;
    build_band_tables(48000, kFrameLen, &bands);
    for (int32_t kbps : {64, 48}) {
        SCOPED_TRACE(kbps);
        EncodedStream s;
        ASSERT_TRUE(encode_at(in, kbps, false, &s));
        ASSERT_GT(s.short_frames, 2);
        int32_t full_base = -1, full_sfb = -1, lower = 0, wider = 0, narrower = 0;
        const std::vector<ParsedFrame> frames = parse_headers(s, bands);
        for (const ParsedFrame &p : frames)
            if (p.h.window_sequence == ONLY_LONG_SEQUENCE && p.h.top_layer == kbps - 16 &&
                p.h.max_sfb > 0) {
                full_base = std::max(full_base, p.h.base_band);
                full_sfb = std::max(full_sfb, p.h.max_sfb);
            }
        ASSERT_GT(full_base, 0);
        for (const ParsedFrame &p : frames) {
            if (p.h.window_sequence != ONLY_LONG_SEQUENCE || p.h.top_layer == kbps - 16 ||
                p.h.max_sfb == 0)
                continue;
            ++lower;
            wider += p.h.base_band > full_base;
            narrower += p.h.max_sfb < full_sfb;
        }
        ASSERT_GT(lower, 10);
        if (kbps == 64) {
            EXPECT_EQ(wider, 0);
            EXPECT_EQ(narrower, lower);
        } else {
            EXPECT_GT(wider, lower * 9 / 10);
        }
    }
}

TEST(LayerPolicy, EstimatesAreLoweredOnlyAsFarAsTheLayoutNeeds) {
    BandTables t;
    build_band_tables(48000, kFrameLen, &t);
    FrameHeader h;
    h.channels = 2;
    h.sampling_rate = 48000;
    h.window_sequence = ONLY_LONG_SEQUENCE;
    derive_window_groups(&h);
    h.max_sfb = 40;
    h.base_band = 6;
    h.top_layer = 48;
    h.cband_si_type[0] = h.cband_si_type[1] = 8;
    const int32_t header_bits = 120;
    // Small estimates fit; the largest cannot (the base layer's 25
    // scalefactor bands alone would take 1000 bits of its 680).
    h.max_sfb_si_len[0] = h.max_sfb_si_len[1] = 1;
    EXPECT_TRUE(layers_within_budget(h, t, header_bits));
    h.max_sfb_si_len[0] = h.max_sfb_si_len[1] = 15;
    EXPECT_FALSE(layers_within_budget(h, t, header_bits));
    // Lowered from 15 (and 3 on the other channel): the largest first, to
    // the first values that fit, which one more on either channel breaks.
    h.max_sfb_si_len[1] = 3;
    ASSERT_TRUE(fit_layers_to_budget(&h, t, header_bits));
    EXPECT_TRUE(layers_within_budget(h, t, header_bits));
    for (int ch = 0; ch < 2; ++ch) {
        FrameHeader more = h;
        ++more.max_sfb_si_len[ch];
        if (more.max_sfb_si_len[ch] <= (ch == 0 ? 15 : 3)) {
            EXPECT_FALSE(layers_within_budget(more, t, header_bits)) << ch;
        }
    }
    // The other channel is lowered only once the first comes down to it.
    EXPECT_GE(h.max_sfb_si_len[0], h.max_sfb_si_len[1]);
    if (h.max_sfb_si_len[0] > 3) {
        EXPECT_EQ(h.max_sfb_si_len[1], 3);
    }
    // A value that fits is kept.
    h.max_sfb_si_len[0] = h.max_sfb_si_len[1] = 1;
    ASSERT_TRUE(fit_layers_to_budget(&h, t, header_bits));
    EXPECT_EQ(h.max_sfb_si_len[0], 1);
    EXPECT_EQ(h.max_sfb_si_len[1], 1);
    // A frame without enhancement layers has nothing to move.
    h.top_layer = 0;
    h.max_sfb = 10;
    h.max_sfb_si_len[0] = h.max_sfb_si_len[1] = 15;
    EXPECT_TRUE(layers_within_budget(h, t, header_bits));
}

TEST(LayerPolicy, TheCheaperCbandSiCodesTheSameSpectrumInFewerBits) {
    // Frames of music at 64 and 32 kbit/s per channel, long and short
    // windows, written complete at their smallest length with the smallest
    // cband_si of every coding band and with the cheaper of each pair: the
    // same spectra and side information come back, in fewer bits.
    WavData in = make_music_signal(48000, 2, 1.0, 11);
    std::vector<double> x[2];
    for (int ch = 0; ch < 2; ++ch) {
        x[ch].assign(1024, 0.0);
        for (int64_t i = 0; i < in.frames(); ++i)
            x[ch].push_back(in.samples[static_cast<std::size_t>(2 * i + ch)]);
    }
    for (int32_t kbps : {64, 32})
        for (int32_t ws : {ONLY_LONG_SEQUENCE, EIGHT_SHORT_SEQUENCE}) {
            SCOPED_TRACE(::testing::Message() << kbps << " kbit/s, window sequence " << ws);
            EncoderOptions opt;
            opt.rate_kbps = kbps;
            int64_t plain_bits = 0, chosen_bits = 0;
            for (int f = 0; f < 12; ++f) {
                double coef[2][1024];
                for (int ch = 0; ch < 2; ++ch)
                    forward_mdct_frame(x[ch].data() + 1024 * (f + 8), ws, 0, 0, coef[ch]);
                auto content = std::make_unique<FrameContent>();
                analyse_frame(FrameSignal{coef, 2, 48000, ws, 0, ws ? 0x5b : 0}, opt,
                              content.get());
                ASSERT_TRUE(content->choose_cband_si);
                for (bool choose : {false, true}) {
                    content->choose_cband_si = choose;
                    auto out = std::make_unique<WrittenFrame>();
                    ASSERT_EQ(write_frame(*content, 0, out.get()), 0) << out->error;
                    ASSERT_TRUE(out->complete);
                    for (int ch = 0; ch < 2; ++ch)
                        for (int k = 0; k < 1024; ++k)
                            ASSERT_EQ(out->decoded[ch][k], content->spectrum[ch][k]) << k;
                    (choose ? chosen_bits : plain_bits) += out->data_bits;
                }
            }
            EXPECT_LT(chosen_bits, plain_bits * 0.98) << chosen_bits << " against " << plain_bits;
        }
}

TEST(LayerPolicy, TheBaseLayerOfAHighRateStreamHoldsTheBaseBand) {
    // Decoded at 16 kbit/s per channel, a 64 kbit/s stream comes within a
    // few dB of a stream made for 16 kbit/s; with the base sub-layers coding
    // every plane of their coding bands in turn it stays far below.
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        WavData in = make_music_signal(48000, channels, 2.0, 7);
        EncoderOptions opt;
        opt.rate_kbps = 64;
        EncodedStream high, low;
        std::string error;
        ASSERT_EQ(encode_pcm(in, opt, &high, &error), 0) << error;
        opt.rate_kbps = 16;
        ASSERT_EQ(encode_pcm(in, opt, &low, &error), 0) << error;
        std::vector<int16_t> a, b;
        ASSERT_EQ(decode_stream(high, 16, &a, &error), 0) << error;
        ASSERT_EQ(decode_stream(low, 0, &b, &error), 0) << error;
        EXPECT_GT(snr_db(in, a), snr_db(in, b) - 3.0);
    }
}

}  // namespace
}  // namespace kqbsac::writer
