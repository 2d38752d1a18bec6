// SPDX-License-Identifier: BSD-2-Clause
// bsacenc's WAV input beyond 16 bits: 24- and 32-bit integers are rounded
// to the nearest 16-bit value, floats scaled by 32768, all clamped (NaN is
// silence); the plain and the WAVE_FORMAT_EXTENSIBLE headers read alike;
// formats that are not taken are refused as such, with what is taken.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "writer/wav_io.h"

namespace kqbsac::writer {
namespace {

// A mono WAV image of `bits`-bit samples of `format` (1 PCM, 3 float).
std::vector<uint8_t> wav(int format, int bits, bool extensible, int rate,
                         const std::vector<uint8_t> &data, int channels = 1) {
    std::vector<uint8_t> b;
    // WAV fields are little-endian, so the low byte goes first; the casts keep only the low 16
    // bits of v.
    auto u16 = [&](uint32_t v) {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    auto tag = [&](const char *t) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(t[i]));
    };
    // The RIFF size stays 0, so these tests also rely on parse_wav not needing it. The fmt chunk
    // takes 16 bytes, or 40 when extensible: 16, a 2-byte extension size and 22 bytes of
    // extension.
    tag("RIFF"), u32(0), tag("WAVE"), tag("fmt "), u32(extensible ? 40 : 16);
    // The extensible header carries 0xFFFE here, and the real format code moves into the extension
    // below.
    u16(extensible ? 0xFFFE : static_cast<uint32_t>(format)), u16(static_cast<uint32_t>(channels));
    u32(static_cast<uint32_t>(rate));
    // Bytes per second: 32000 Hz mono at 24 bits gives 32000 * 1 * 24 / 8 = 96000.
    u32(static_cast<uint32_t>(rate * channels * bits / 8));
    u16(static_cast<uint32_t>(channels * bits / 8)), u16(static_cast<uint32_t>(bits));
    if (extensible) {
        // The 22 bytes are valid bits (2), speaker mask (4) and a 16-byte subformat, whose first
        // two bytes hold the format code and whose other 14 are zero here.
        u16(22), u16(static_cast<uint32_t>(bits)), u32(4), u16(static_cast<uint32_t>(format));
        for (int i = 0; i < 14; ++i) b.push_back(0);
    }
    tag("data"), u32(static_cast<uint32_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// Writes the low bytes of each value in two's complement, lowest first: -0x81 in 3 bytes becomes
// 7F FF FF. The 64-bit input type lets one list hold both extremes of 32-bit samples.
std::vector<uint8_t> ints(const std::vector<int64_t> &v, int bytes) {
    std::vector<uint8_t> out;
    for (int64_t x : v)
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(x >> (8 * i)));
    return out;
}

template <class F>
std::vector<uint8_t> floats(const std::vector<F> &v) {
    std::vector<uint8_t> out(v.size() * sizeof(F));
    // Copies the host's own representation, which matches the file's byte order on a little-endian
    // host.
    std::memcpy(out.data(), v.data(), out.size());
    return out;
}

TEST(WavInput, WideSamplesRoundToSixteenBits) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A 24-bit sample is divided by 256: 0x80 is exactly half and goes up to 1, 0x7F goes to 0,
    // and -0x81 (-0.504) to -1. 0x7FFFFF would round to 32768, so it is clamped to 32767. For
    // floats, 0.999 * 32768 = 32735.2 gives 32735.
    const struct Case {
        const char *name;
        int format, bits;
        std::vector<uint8_t> data;
        std::vector<int16_t> want;
    } cases[] = {
        {"24-bit",
         1,
         24,
         ints({0x7FFFFF, -0x800000, 0x000080, 0x00007F, -0x000081, 0x123456, -1}, 3),
         {32767, -32768, 1, 0, -1, 0x1234, 0}},
        {"32-bit",
         1,
         32,
         ints({0x7FFFFFFF, -0x7FFFFFFF - 1, 0x8000, 0x7FFF, 0x12345678}, 4),
         {32767, -32768, 1, 0, 0x1234}},
        {"32-bit float",
         3,
         32,
         floats<float>({1.0f, -1.0f, 0.5f, 2.0f, -3.0f, 1.6f / 32768, nan}),
         {32767, -32768, 16384, 32767, -32768, 2, 0}},
        {"64-bit float", 3, 64, floats<double>({-0.25, 0.999, 1e9}), {-8192, 32735, 32767}},
    };
    for (const Case &c : cases) {
        for (bool extensible : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (extensible ? " extensible" : " plain"));
            const std::vector<uint8_t> img = wav(c.format, c.bits, extensible, 32000, c.data);
            WavData w;
            std::string error;
            // Starts at the opposite of the expected value, so the check below shows that a
            // successful parse clears it.
            bool unsupported = true;
            ASSERT_EQ(parse_wav(img.data(), img.size(), &w, &error, &unsupported), 0) << error;
            EXPECT_FALSE(unsupported);
            EXPECT_EQ(w.sampling_rate, 32000);
            EXPECT_EQ(w.samples, c.want);
        }
    }
}

TEST(WavInput, RefusedFormatsSayWhatIsTaken) {
    const struct Case {
        int format, bits, rate, channels;
        // Lifts the band-table limit on rates, yet 0 Hz must be refused even then.
        bool any_rate;
        const char *says;
    } cases[] = {
        {1, 8, 48000, 1, false, "8-bit PCM: 16-, 24- and 32-bit integer PCM"},
        {3, 16, 48000, 1, false, "32- and 64-bit float are read"},
        {6, 8, 8000, 1, false, "WAV format 6: integer PCM (format 1) and IEEE float"},
        {1, 16, 48000, 6, false, "6 channels: only mono and stereo are encoded"},
        {1, 16, 96000, 2, false, "96000 Hz: the rates with band tables are 8000, 11025"},
        {1, 16, 0, 2, true, "0 Hz: not a sampling rate"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.says);
        const std::vector<uint8_t> img =
            wav(c.format, c.bits, false, c.rate, std::vector<uint8_t>(64), c.channels);
        WavData w;
        std::string error;
        // Starts false, so only parse_wav can make the check below pass.
        bool unsupported = false;
        EXPECT_EQ(parse_wav(img.data(), img.size(), &w, &error, &unsupported, c.any_rate), -1);
        EXPECT_TRUE(unsupported);
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
    // A rate without band tables is read when the caller resamples.
    const std::vector<uint8_t> img = wav(1, 16, false, 96000, ints({5, -5}, 2));
    WavData w;
    std::string error;
    // The flag pointer may be null when the caller doesn't need to know why a parse failed.
    ASSERT_EQ(parse_wav(img.data(), img.size(), &w, &error, nullptr, true), 0) << error;
    EXPECT_EQ(w.sampling_rate, 96000);
    EXPECT_EQ(w.samples, (std::vector<int16_t>{5, -5}));
    // Not a WAV file at all is not a format question.
    bool unsupported = true;
    // The remaining 12 bytes are zero, so the RIFF tag is there but the WAVE tag is not.
    const uint8_t junk[16] = {'R', 'I', 'F', 'F'};
    EXPECT_EQ(parse_wav(junk, sizeof junk, &w, &error, &unsupported), -1);
    EXPECT_FALSE(unsupported);
}

}  // namespace
}  // namespace kqbsac::writer
