// SPDX-License-Identifier: BSD-2-Clause
// The frame-by-frame encoder: however the input is cut into pieces, the
// frames are the same (the window decisions look one frame ahead, so a cut
// near a frame's end must not change them), their count follows the
// input's length, and what it holds stays a few frames long.
#include <gtest/gtest.h>

#include <algorithm>

#include "../support/test_streams.h"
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

}  // namespace
}  // namespace kqbsac::writer
