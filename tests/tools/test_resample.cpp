// SPDX-License-Identifier: BSD-2-Clause
// bsacenc --resample converts the input a block at a time as it is read.
// Whatever the blocks, the output must be the conversion of the whole
// input in one call (the filter's tail flushed, the length cut to the
// input's at the new rate), and bsacenc's encode, from a file or a pipe,
// must be the encode of that whole conversion.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include "../support/test_streams.h"
#include "bsacenc/resample.h"
#include "temp_file.h"
#include "writer/pcm_encoder.h"
#include "writer/wav_io.h"

namespace kqbsac::bsacenc {
namespace {

// The whole input through one swr_convert, then flushed until dry.
std::vector<int16_t> convert_whole(const std::vector<int16_t> &in, int32_t channels, int32_t from,
                                   int32_t to) {
    AVChannelLayout layout;
    av_channel_layout_default(&layout, channels);
    SwrContext *swr = nullptr;
    // The output's layout, format and rate come before the input's here; both sides share layout
    // and format, so only the rate changes.
    EXPECT_GE(swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_S16, to, &layout, AV_SAMPLE_FMT_S16,
                                  from, 0, nullptr),
              0);
    EXPECT_GE(swr_init(swr), 0);
    const int frames = static_cast<int>(in.size()) / channels;
    // Room for the first call comes from swresample's upper bound for this many input frames; the
    // extra frame keeps the buffer non-empty when there is no input.
    std::vector<int16_t> out(static_cast<size_t>(swr_get_out_samples(swr, frames) + 1) * channels);
    auto *dst = reinterpret_cast<uint8_t *>(out.data());
    const auto *src = reinterpret_cast<const uint8_t *>(in.data());
    int total = swr_convert(swr, &dst, static_cast<int>(out.size()) / channels, &src, frames);
    EXPECT_GE(total, 0);
    for (;;) {
        // Each pass makes room for 4096 more frames after the total so far. The resize may move
        // the storage, so dst is taken again after it.
        out.resize(static_cast<size_t>(total + 4096) * channels);
        dst = reinterpret_cast<uint8_t *>(out.data() + static_cast<size_t>(total) * channels);
        // Null input asks swresample for the samples its filter still holds back; a return of 0
        // means it is dry.
        const int got = swr_convert(swr, &dst, 4096, nullptr, 0);
        EXPECT_GE(got, 0);
        if (got <= 0) break;
        total += got;
    }
    swr_free(&swr);
    // Cuts off the unused room of the last pass and whatever the flushed tail gives beyond the
    // input's length at the new rate.
    out.resize(static_cast<size_t>(std::min<int64_t>(total, resampled_length(frames, from, to))) *
               channels);
    return out;
}

// Input of `frames` sample frames (not a whole number of 1024).
std::vector<int16_t> signal(int32_t rate, int32_t channels, int64_t frames) {
    // Asks for one more block of 1024 than fit whole, then cuts: 100003 frames give 97 + 1 = 98
    // blocks, 100352 frames. Zero frames still ask for one block, and the resize empties it.
    writer::WavData w =
        kqtest::test_signal(rate, channels, static_cast<int32_t>(frames / 1024 + 1), rate + 1);
    w.samples.resize(static_cast<size_t>(frames * channels));
    return w.samples;
}

TEST(Resample, BlocksGiveTheWholeConversion) {
    struct Case {
        int32_t from, to, channels;
        int64_t frames;
    };
    // Rates going down and up, in mono and stereo, with inputs of 33, 1 and 0 frames, where little
    // or nothing comes out before the finish.
    const Case cases[] = {
        {96000, 48000, 2, 100003}, {192000, 48000, 1, 70001}, {64000, 48000, 1, 33},
        {23000, 22050, 2, 20011},  {7000, 8000, 1, 9999},     {1000, 8000, 2, 1501},
        {37800, 32000, 2, 4097},   {50000, 48000, 1, 1},      {96000, 48000, 2, 0},
    };
    // Block sizes read in turn, cycled.
    const std::vector<std::vector<int64_t>> patterns = {{1}, {4096}, {7, 1000, 1, 3333}};
    for (const Case &c : cases) {
        const std::vector<int16_t> in = signal(c.from, c.channels, c.frames);
        const std::vector<int16_t> whole = convert_whole(in, c.channels, c.from, c.to);
        for (const std::vector<int64_t> &blocks : patterns) {
            SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to) + " Hz, " +
                         std::to_string(c.channels) + " ch, " + std::to_string(c.frames) +
                         " frames, first block " + std::to_string(blocks[0]));
            std::string error;
            Resampler *r = resampler_open(c.channels, c.from, c.to, &error);
            ASSERT_NE(r, nullptr) << error;
            std::vector<int16_t> out;
            int64_t at = 0;
            for (size_t i = 0; at < c.frames; ++i) {
                // The last block is cut to what remains: 1501 frames by the third pattern are read
                // as 7, 1000, 1 and then 493 instead of 3333. With no frames the loop is skipped
                // and only the finish runs.
                const int64_t n = std::min(blocks[i % blocks.size()], c.frames - at);
                const size_t before = out.size();
                ASSERT_EQ(resampler_push(r, in.data() + at * c.channels, n, &out, &error), 0);
                at += n;
                // Never ahead of the input so far.
                ASSERT_LE(static_cast<int64_t>(out.size()) / c.channels,
                          resampled_length(at, c.from, c.to));
                // A push may add nothing while the filter fills, but must keep what earlier pushes
                // appended to the same vector.
                ASSERT_GE(out.size(), before);
            }
            ASSERT_EQ(resampler_finish(r, &out, &error), 0);
            resampler_free(r);
            EXPECT_EQ(out, whole);
        }
        // Beyond the shortest inputs, the tail is there and the length kept.
        if (c.frames > 100) {
            // convert_whole takes the smaller of two lengths, so a reference that came out too
            // short would go unnoticed without this check.
            EXPECT_EQ(static_cast<int64_t>(whole.size()) / c.channels,
                      resampled_length(c.frames, c.from, c.to));
        }
    }
}

// A file that cannot be opened reads as empty, which then fails the comparison with the expected
// bytes.
std::vector<uint8_t> read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Gives the command's exit code, or -1 when it did not exit normally, so comparing with 0 covers
// both.
int shell(const std::string &cmd) {
    const int s = std::system(cmd.c_str());
    return WIFEXITED(s) ? WEXITSTATUS(s) : -1;
}

TEST(Resample, BsacencEncodesTheWholeConversionFromAFileAndAPipe) {
    struct Case {
        int32_t from, to, channels;
        int64_t frames;
    };
    // No target rate is passed to bsacenc, so each `to` must be the rate it picks for that input
    // by itself.
    for (const Case c : {Case{96000, 48000, 2, 60001}, Case{7000, 8000, 1, 12345}}) {
        SCOPED_TRACE(std::to_string(c.from) + " Hz, " + std::to_string(c.channels) + " ch");
        writer::WavData in{c.from, c.channels, signal(c.from, c.channels, c.frames)};
        const std::string wav = bsacdec::temp_file("resample_in.wav");
        const std::string file_out = bsacdec::temp_file("resample_file.bsac");
        const std::string pipe_out = bsacdec::temp_file("resample_pipe.bsac");
        std::string error;
        ASSERT_EQ(writer::write_wav_file(wav, in, &error), 0) << error;
        const std::string enc = std::string("'") + KQ_BSACENC_PATH + "'";
        ASSERT_EQ(shell(enc + " '" + wav + "' --resample --rate 24 -q -o '" + file_out + "'"), 0);
        // A pipeline's status is that of its last command, so this checks the encoder and not cat.
        ASSERT_EQ(shell("cat '" + wav + "' | " + enc + " - --resample --rate 24 -q -o '" +
                        pipe_out + "'"),
                  0);

        // The reference is already at the new rate when it reaches the encoder library, with the
        // same 24 kbps as the command lines.
        writer::WavData whole{c.to, c.channels,
                              convert_whole(in.samples, c.channels, c.from, c.to)};
        writer::EncoderOptions options;
        options.rate_kbps = 24;
        writer::EncodedStream want;
        ASSERT_EQ(writer::encode_pcm(whole, options, &want, &error), 0) << error;
        // The tool's output is expected to be the frames back to back, with nothing before,
        // between or after them.
        std::vector<uint8_t> raw;
        for (const auto &f : want.frames) raw.insert(raw.end(), f.begin(), f.end());
        EXPECT_EQ(read_file(file_out), raw);
        EXPECT_EQ(read_file(pipe_out), raw);
        for (const std::string &f : {wav, file_out, pipe_out}) std::remove(f.c_str());
    }
}

}  // namespace
}  // namespace kqbsac::bsacenc
