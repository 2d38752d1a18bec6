// SPDX-License-Identifier: BSD-2-Clause
// The frame-by-frame encoder: however the input is cut into pieces, the
// frames are the same (the window decisions look one frame ahead, so a cut
// near a frame's end must not change them), their count follows the
// input's length, and what it holds stays a few frames long. Block
// switching picks short windows for the frame of a click and never for a
// steady tone, the bit reservoir keeps the stream within its rate (and,
// at the top rate, the step of the frames it lengthens), and digital
// silence codes no value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "../support/test_streams.h"
#include "bitstream/bit_reader.h"
#include "bsac/layer_layout.h"
#include "frame/frame_header_parser.h"
#include "kqbsac.h"
#include "tables/band_tables.h"
#include "writer/layer_policy.h"
#include "writer/stream_encoder.h"

namespace kqbsac::writer {
namespace {

std::vector<std::vector<uint8_t>> encode_in_pieces(const WavData &pcm, const EncoderOptions &opt,
                                                   int64_t piece, size_t *most_held) {
    StreamEncoder e;
    std::string error;
    EXPECT_EQ(stream_encoder_open(e, pcm.sampling_rate, pcm.channels, opt, &error), 0) << error;
    std::vector<std::vector<uint8_t>> frames;
    const FrameSink keep = [&](const std::vector<uint8_t> &f) {
        frames.push_back(f);
        return true;
    };
    *most_held = 0;
    for (int64_t at = 0; at < pcm.frames(); at += piece) {
        const int64_t n = std::min(piece, pcm.frames() - at);
        EXPECT_EQ(stream_encoder_push(e, pcm.samples.data() + at * pcm.channels, n, keep), 0);
        *most_held = std::max(*most_held, e.x[0].size());
    }
    EXPECT_EQ(stream_encoder_finish(e, keep), 0) << e.error;
    EXPECT_EQ(e.frames, static_cast<int64_t>(frames.size()));
    return frames;
}

TEST(StreamEncoder, PiecesOfAnySizeGiveTheSameFrames) {
    struct Case {
        int32_t rate, channels;
        ShortWindows windows;
    };
    for (const Case c : {Case{32000, 2, ShortWindows::kAuto}, Case{16000, 1, ShortWindows::kAuto},
                         Case{22050, 2, ShortWindows::kAlways}}) {
        WavData pcm = kqtest::test_signal(c.rate, c.channels, 12, 5);
        pcm.samples.resize(pcm.samples.size() - 300 * c.channels);  // not whole frames
        EncoderOptions opt;
        opt.rate_kbps = 32;
        opt.short_windows = c.windows;
        EncodedStream whole;
        std::string error;
        ASSERT_EQ(encode_pcm(pcm, opt, &whole, &error), 0) << error;
        // One frame of lead-in, and the last frame padded.
        EXPECT_EQ(static_cast<int64_t>(whole.frames.size()), (pcm.frames() + 1023) / 1024 + 1);
        EXPECT_GT(whole.short_frames, 0) << "the signal's click asks for short windows";
        for (int64_t piece :
             {int64_t{1}, int64_t{7}, int64_t{1023}, int64_t{1024}, int64_t{1025}, int64_t{4096}}) {
            size_t held = 0;
            const auto frames = encode_in_pieces(pcm, opt, piece, &held);
            EXPECT_EQ(frames, whole.frames) << c.rate << " Hz, pieces of " << piece;
            // The frame being encoded, the next one and the piece just taken.
            EXPECT_LE(held, static_cast<size_t>(4 * 1024 + piece)) << "pieces of " << piece;
        }
    }
}

TEST(StreamEncoder, FrameCountFollowsTheInputLength) {
    for (int64_t n : {int64_t{1}, int64_t{1023}, int64_t{1024}, int64_t{1025}, int64_t{2049}}) {
        WavData pcm = kqtest::test_signal(48000, 1, 3, 1);
        pcm.samples.resize(static_cast<size_t>(n));
        EncodedStream s;
        std::string error;
        ASSERT_EQ(encode_pcm(pcm, EncoderOptions{}, &s, &error), 0) << error;
        EXPECT_EQ(static_cast<int64_t>(s.frames.size()), (n + 1023) / 1024 + 1) << n;
    }
}

TEST(StreamEncoder, RefusesWhatCannotBeEncoded) {
    StreamEncoder e;
    std::string error;
    EncoderOptions opt;
    EXPECT_NE(stream_encoder_open(e, 44100, 3, opt, &error), 0);
    EXPECT_NE(stream_encoder_open(e, 96000, 2, opt, &error), 0);
    opt.rate_kbps = 64;  // 8 kHz stereo frames hold at most 16 kbit/s per channel
    EXPECT_NE(stream_encoder_open(e, 8000, 2, opt, &error), 0);
    EXPECT_NE(error.find("at most 512 bytes"), std::string::npos) << error;
}

// The headers of a stream's frames, as the decoder's parser reads them.
std::vector<FrameHeader> frame_headers(const EncodedStream &s) {
    BandTables t;
    build_band_tables(s.sampling_rate, kFrameLen, &t);
    auto side = std::make_unique<SideInfo>();
    TnsChannelData tns[2];
    FrameHeader h;
    reset_header_stream_state(&h, t.sf_index, s.sampling_rate, s.channels, kFrameLen);
    std::vector<FrameHeader> out;
    for (const auto &f : s.frames) {
        BitReader r;
        EXPECT_EQ(bit_reader_init(&r, f.data(), f.size()), 0);
        EXPECT_EQ(parse_frame_header(&h, side.get(), tns, t, r), Status::kOk);
        out.push_back(h);
    }
    return out;
}

// A tone of 440 Hz at a third of full scale in both channels, with a click
// (a few samples of full scale) at `click` unless it is negative.
WavData tone_with_click(int32_t frames, int64_t click) {
    WavData w;
    w.sampling_rate = 48000;
    w.channels = 2;
    w.samples.resize(static_cast<size_t>(2 * 1024 * frames));
    for (int64_t n = 0; n < 1024 * frames; ++n) {
        double v = 11000 * std::sin(2 * 3.14159265358979 * 440 * static_cast<double>(n) / 48000);
        if (click >= 0 && n >= click && n < click + 6) v += (n - click) % 2 ? -20000 : 20000;
        const auto x = static_cast<int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0)));
        w.samples[static_cast<size_t>(2 * n)] = w.samples[static_cast<size_t>(2 * n + 1)] = x;
    }
    return w;
}

TEST(StreamEncoder, AClickTakesShortWindowsInItsFrameAndASteadyToneNever) {
    // Stream frame f transforms input samples 1024 (f - 1) .. 1024 (f + 1);
    // its short windows cover 448 .. 1600 of those, window w from 448 + 128 w
    // for 256 samples. A click at 10540 (1324 into frame 10's input) lies in
    // frame 10's windows 5 and 6 and before frame 11's short region.
    const int32_t L = ONLY_LONG_SEQUENCE, A = LONG_START_SEQUENCE, S = EIGHT_SHORT_SEQUENCE,
                  P = LONG_STOP_SEQUENCE;
    // A click 20 samples into frame 6's short region (5588) lies at the end
    // of frame 5's too: both frames are short.
    struct Case {
        int64_t click;
        int first, last;  // the short frames; -1 for none
    } cases[] = {{10540, 10, 10}, {5588, 5, 6}, {-1, -1, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.click);
        EncodedStream s;
        std::string error;
        ASSERT_EQ(encode_pcm(tone_with_click(20, c.click), EncoderOptions{}, &s, &error), 0)
            << error;
        const std::vector<FrameHeader> h = frame_headers(s);
        for (int f = 0; f < static_cast<int>(h.size()); ++f) {
            const int32_t want = c.first < 0                   ? L
                                 : f >= c.first && f <= c.last ? S
                                 : f == c.first - 1            ? A
                                 : f == c.last + 1             ? P
                                                               : L;
            EXPECT_EQ(h[f].window_sequence, want) << "frame " << f;
        }
        EXPECT_EQ(s.short_frames, c.first < 0 ? 0 : c.last - c.first + 1);
        if (c.click == 10540) {
            // The tone-only windows 0-4 share a group; the click's first
            // window starts a group of its own.
            const int32_t g = h[10].scale_factor_grouping;
            EXPECT_EQ(g & 0x78, 0x78) << std::hex << g;  // windows 1-4 join window 0
            EXPECT_EQ(g & 0x04, 0) << std::hex << g;     // window 5 does not
        }
    }
}

TEST(StreamEncoder, TheReservoirLendsToShortFramesWithinTheRate) {
    // Noise with a click every 12 frames, silent from frame 20 to 34 (two of
    // the clicks in the silence): long frames and quiet ones save, short
    // ones spend.
    WavData pcm = tone_with_click(60, -1);
    uint32_t seed = 1;
    for (int64_t n = 0; n < 60 * 1024; ++n) {
        seed = seed * 1664525u + 1013904223u;
        const bool silent = n >= 20 * 1024 && n < 35 * 1024;
        const auto v = static_cast<int16_t>(silent ? 0 : static_cast<int32_t>(seed >> 20) - 2048);
        pcm.samples[static_cast<size_t>(2 * n)] = pcm.samples[static_cast<size_t>(2 * n + 1)] = v;
    }
    for (int64_t click = 8 * 1024 + 700; click < 60 * 1024; click += 12 * 1024)
        for (int64_t n = click; n < click + 6; ++n)
            pcm.samples[static_cast<size_t>(2 * n)] = pcm.samples[static_cast<size_t>(2 * n + 1)] =
                static_cast<int16_t>((n - click) % 2 ? -30000 : 30000);
    for (int32_t kbps : {16, 32, 64}) {
        SCOPED_TRACE(kbps);
        EncoderOptions opt;
        opt.rate_kbps = kbps;
        StreamEncoder e;
        std::string error;
        ASSERT_EQ(stream_encoder_open(e, 48000, 2, opt, &error), 0) << error;
        const int32_t nominal = e.frame_length, longest = e.max_frame_length;
        EXPECT_LE(longest, KQ_BSAC_MAX_FRAME_BYTES);
        EXPECT_GT(longest, nominal);
        std::vector<FrameHeader> headers[2];  // with the reservoir, without
        for (bool reservoir : {true, false}) {
            opt.reservoir = reservoir;
            EncodedStream s;
            ASSERT_EQ(encode_pcm(pcm, opt, &s, &error), 0) << error;
            const std::vector<FrameHeader> &h = headers[reservoir ? 0 : 1] = frame_headers(s);
            LayerInfo budget[kLayerRecords];
            build_layer_budget(48000, 2, kFrameLen, budget);
            int64_t bytes = 0;
            int longer = 0, lower = 0, quiet = 0;
            for (size_t f = 0; f < s.frames.size(); ++f) {
                const auto n = static_cast<int32_t>(s.frames[f].size());
                bytes += n;
                // Never ahead of the rate; never longer than announced.
                EXPECT_LE(bytes, static_cast<int64_t>(f + 1) * nominal) << f;
                EXPECT_LE(n, longest) << f;
                EXPECT_EQ(h[f].frame_bits, 8 * n) << f;
                if (n > nominal) {
                    ++longer;
                    EXPECT_EQ(h[f].window_sequence, EIGHT_SHORT_SEQUENCE) << f;
                    EXPECT_EQ(h[f].top_layer, kbps - 16) << f;
                } else if (n < nominal && budget[h[f].top_layer].budget_bits <= 8 * n) {
                    // A long frame that gave ends lower, holding its whole top layer.
                    ++lower;
                    EXPECT_EQ(h[f].window_sequence, ONLY_LONG_SEQUENCE) << f;
                    EXPECT_LT(h[f].top_layer, kbps - 16) << f;
                } else if (n < nominal) {
                    ++quiet;  // shorter than its top layer: it must carry everything
                }
            }
            EXPECT_GE(s.short_frames, 5);  // the clicks, and the noise coming back
            EXPECT_LE(quiet, s.complete_frames);
            EXPECT_EQ(longer > 0, reservoir);
            EXPECT_EQ(quiet > 0, reservoir);
            // At the lowest rate a frame cannot end lower than its one layer.
            EXPECT_EQ(lower > 0, reservoir && kbps > 16);
        }
        // A frame of short windows lengthened by the reservoir: at the top
        // rate it has the step of the same frame at the rate's length (the
        // layers below the top one see the same values), below it a finer
        // one.
        ASSERT_EQ(headers[0].size(), headers[1].size());
        int lengthened = 0, same_step = 0;
        for (size_t f = 0; f < headers[0].size(); ++f) {
            const FrameHeader &a = headers[0][f], &b = headers[1][f];
            ASSERT_EQ(a.window_sequence, b.window_sequence) << f;
            if (a.frame_bits <= b.frame_bits) continue;
            ++lengthened;
            same_step += a.max_scalefactor[0] == b.max_scalefactor[0] &&
                         a.max_scalefactor[1] == b.max_scalefactor[1];
        }
        EXPECT_GE(lengthened, 3);
        const bool keeps_step = kbps == 64;
        EXPECT_EQ(longer_frames_keep_the_rate_step(kbps), keeps_step);
        EXPECT_EQ(same_step, keeps_step ? lengthened : 0);
    }
}

TEST(StreamEncoder, SilenceCodesNothingButItsSideInformation) {
    // Digital silence quantises to no value and no noise band: what the
    // least frame that holds it carries is side information (each coded
    // band's symbols), well under a third of a frame at the rate, and a
    // frame of silence at the rate's length is complete.
    static double zero[2][1024];
    for (int32_t kbps : {16, 32, 64})
        for (int32_t seq : {ONLY_LONG_SEQUENCE, EIGHT_SHORT_SEQUENCE}) {
            SCOPED_TRACE(::testing::Message() << kbps << " kbit/s, window sequence " << seq);
            EncoderOptions opt;
            opt.rate_kbps = kbps;
            opt.pns = true;
            FrameSignal in{};
            in.coef = zero;
            in.channels = 2;
            in.sampling_rate = 48000;
            in.window_sequence = seq;
            in.grouping = seq == EIGHT_SHORT_SEQUENCE ? 0x7f : 0;
            FrameContent frame;
            analyse_frame(in, opt, &frame);
            for (int ch = 0; ch < 2; ++ch) {
                EXPECT_EQ(std::count(frame.spectrum[ch], frame.spectrum[ch] + 1024, 0), 1024);
                EXPECT_EQ(std::count(frame.side.noise_flag[ch],
                                     frame.side.noise_flag[ch] + kMaxBandEntries, 0),
                          kMaxBandEntries);
            }
            WrittenFrame least;
            ASSERT_EQ(write_frame(frame, 0, &least), 0) << least.error;
            EXPECT_TRUE(least.complete);
            const int32_t nominal = kbps * 2 * 1000 / 8 * 1024 / 48000;
            EXPECT_LT(static_cast<int32_t>(least.bytes.size()), nominal / 3);
            WrittenFrame at_rate;
            ASSERT_EQ(write_frame(frame, nominal, &at_rate), 0) << at_rate.error;
            EXPECT_TRUE(at_rate.complete);
        }
}

}  // namespace
}  // namespace kqbsac::writer
