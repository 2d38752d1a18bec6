// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "writer/wav_io.h"

namespace kqbsac::writer {
namespace {

// A RIFF image built chunk by chunk, independent of make_wav.
struct Riff {
    std::vector<uint8_t> b;
    Riff() { tag("RIFF"), u32(0), tag("WAVE"); }
    Riff &tag(const char *t) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(t[i]));
        return *this;
    }
    Riff &u16(uint32_t v) {
        b.push_back(static_cast<uint8_t>(v)), b.push_back(static_cast<uint8_t>(v >> 8));
        return *this;
    }
    Riff &u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    Riff &fmt(int format, int channels, int rate, int bits, bool extensible = false) {
        tag("fmt ")
            .u32(extensible ? 40 : 16)
            .u16(extensible ? 0xFFFE : format)
            .u16(channels)
            .u32(rate);
        u32(rate * channels * bits / 8).u16(channels * bits / 8).u16(bits);
        if (extensible) {
            u16(22).u16(bits).u32(3).u16(format);
            for (int i = 0; i < 14; ++i) b.push_back(0);
        }
        return *this;
    }
};

TEST(WavIo, ReadsPcmAndWhatItsChunksSay) {
    // An unknown odd-length chunk (with its pad byte) before the data, and a
    // data chunk claiming more than the file holds: the samples present count.
    Riff r;
    r.fmt(1, 2, 44100, 16).tag("LIST").u32(3);
    for (uint8_t v : {1, 2, 3, 0}) r.b.push_back(v);
    r.tag("data").u32(100).u16(1).u16(0xFFFF).u16(0x8000).u16(0x7FFF).u16(5);
    WavData w;
    std::string err;
    ASSERT_EQ(parse_wav(r.b.data(), r.b.size(), &w, &err), 0) << err;
    EXPECT_EQ(w.sampling_rate, 44100);
    EXPECT_EQ(w.channels, 2);
    EXPECT_EQ(w.samples,
              (std::vector<int16_t>{1, -1, -32768, 32767}));  // the odd sample is dropped
    // The extensible format with the PCM sub-format is PCM too.
    Riff e;
    e.fmt(1, 1, 8000, 16, true).tag("data").u32(2).u16(7);
    ASSERT_EQ(parse_wav(e.b.data(), e.b.size(), &w, &err), 0) << err;
    EXPECT_EQ(w.samples, std::vector<int16_t>{7});
    // make_wav writes what parse_wav reads.
    WavData out{48000, 2, {3, -4, 5, -6}};
    std::vector<uint8_t> img = make_wav(out);
    ASSERT_EQ(parse_wav(img.data(), img.size(), &w, &err), 0);
    EXPECT_EQ(w.samples, out.samples);
    EXPECT_EQ(w.sampling_rate, 48000);
}

TEST(WavIo, RefusesWhatTheEncoderCannotTake) {
    struct Case {
        int format, channels, rate, bits;
    } cases[] = {
        {3, 1, 48000, 16}, {1, 1, 48000, 8}, {1, 3, 48000, 16}, {1, 1, 96000, 16}, {1, 2, 7999, 16},
    };
    for (const Case &c : cases) {
        Riff r;
        r.fmt(c.format, c.channels, c.rate, c.bits).tag("data").u32(4).u32(0);
        WavData w;
        std::string err;
        EXPECT_EQ(parse_wav(r.b.data(), r.b.size(), &w, &err), -1) << c.format << " " << c.rate;
        EXPECT_FALSE(err.empty());
    }
    Riff no_fmt;
    no_fmt.tag("data").u32(2).u16(1);
    WavData w;
    std::string err;
    EXPECT_EQ(parse_wav(no_fmt.b.data(), no_fmt.b.size(), &w, &err), -1);
    const uint8_t junk[] = {'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    EXPECT_EQ(parse_wav(junk, sizeof junk, &w, &err), -1);
    EXPECT_EQ(parse_wav(junk, 3, &w, &err), -1);
}

}  // namespace
}  // namespace kqbsac::writer
