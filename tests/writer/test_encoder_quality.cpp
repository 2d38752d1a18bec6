// SPDX-License-Identifier: BSD-2-Clause
// The encoder end to end: a music-like signal encoded at 64 kbit/s per
// channel and decoded at 24, 32, 48 and 64 kbit/s gets closer to the input
// as the decoded rate rises; streams encoded at those rates do too; the
// options (M/S off, intensity, noise substitution, sba_mode 1, forced window
// kinds, shaped steps, a chosen bandwidth, TNS, frames of one length) all
// give streams that decode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "writer/pcm_encoder.h"
#include "writer/quality.h"
#include "writer/synth_signal.h"

namespace kqbsac::writer {
namespace {

double snr_at(const WavData &in, const EncodedStream &s, int32_t kbps) {
    std::vector<int16_t> pcm;
    std::string error;
    EXPECT_EQ(decode_stream(s, kbps, &pcm, &error), 0) << error;
    return snr_db(in, pcm);
}

TEST(EncoderQuality, SnrRisesWithTheDecodedRate) {
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        WavData in = make_music_signal(48000, channels, 1.0);
        EncoderOptions opt;
        opt.rate_kbps = 64;
        EncodedStream s;
        std::string error;
        ASSERT_EQ(encode_pcm(in, opt, &s, &error), 0) << error;
        EXPECT_GT(s.short_frames, 0);  // the beats switch to short windows
        double prev = -100;
        for (int32_t kbps : {24, 32, 48, 64}) {
            double snr = snr_at(in, s, kbps);
            // The base layer already holds the base band at about one step,
            // so the lowest layers gain less from each other than before.
            EXPECT_GT(snr, prev + 0.5) << kbps;
            prev = snr;
        }
        EXPECT_GT(prev, 15.0);
        // Streams coded at a rate decode about as well as the 64 kbit/s stream cut to it.
        opt.rate_kbps = 32;
        EncodedStream s32;
        ASSERT_EQ(encode_pcm(in, opt, &s32, &error), 0) << error;
        EXPECT_GT(snr_at(in, s32, 0), snr_at(in, s, 24));
    }
}

TEST(EncoderQuality, EveryOptionGivesAStreamThatDecodes) {
    struct Opt {
        int32_t rate, kbps;
        bool sba, ms;
        int32_t intensity;
        bool pns;
        ShortWindows sw;
        double shaping;
        int32_t bandwidth;
        bool tns, reservoir;
    } opts[] = {
        {48000, 48, true, true, 0, false, ShortWindows::kAuto, -1, 0, true, true},
        {44100, 40, false, false, 0, false, ShortWindows::kNever, -1, 0, false, false},
        {32000, 32, false, true, 6000, false, ShortWindows::kAuto, -1, 0, true, true},
        {24000, 24, true, true, 5000, true, ShortWindows::kAlways, -1, 0, false, true},
        {16000, 16, false, true, 0, true, ShortWindows::kAuto, -1, 0, false, false},
        {8000, 16, true, true, 0, false, ShortWindows::kAlways, -1, 0, true, true},
        // Shaped steps with every stereo and noise tool, in long and short
        // frames, and a bandwidth wider than the rate's own.
        {48000, 64, false, true, 0, true, ShortWindows::kAuto, 1, 20000, true, true},
        {44100, 32, true, true, 8000, true, ShortWindows::kAlways, 0.5, 0, false, true},
        {48000, 24, false, true, 0, false, ShortWindows::kAuto, 1, 3000, false, false},
        {48000, 64, false, true, 0, true, ShortWindows::kAlways, -1, 0, true, true},
    };
    for (const Opt &o : opts) {
        SCOPED_TRACE(o.rate);
        WavData in = make_music_signal(o.rate, 2, 0.3, 5);
        EncoderOptions opt;
        opt.rate_kbps = o.kbps;
        opt.sba = o.sba;
        opt.ms = o.ms;
        opt.intensity_hz = o.intensity;
        opt.pns = o.pns;
        opt.short_windows = o.sw;
        opt.shaping = o.shaping;
        opt.bandwidth_hz = o.bandwidth;
        opt.tns = o.tns;
        opt.reservoir = o.reservoir;
        EncodedStream s;
        std::string error;
        ASSERT_EQ(encode_pcm(in, opt, &s, &error), 0) << error;
        ASSERT_EQ(s.frames.size(), static_cast<std::size_t>((in.frames() + 1023) / 1024 + 1));
        for (const auto &f : s.frames) ASSERT_LE(f.size(), 512u);
        EXPECT_GT(snr_at(in, s, 0), 3.0);
    }
    // Frames hold at most 512 bytes: 8 kHz stereo goes up to 16 kbit/s per channel.
    EncoderOptions opt;
    opt.rate_kbps = 17;
    EncodedStream s;
    std::string error;
    EXPECT_EQ(encode_pcm(make_music_signal(8000, 2, 0.1), opt, &s, &error), -1);
    EXPECT_NE(error.find("at most 16 kbit/s"), std::string::npos) << error;
}

}  // namespace
}  // namespace kqbsac::writer
