// SPDX-License-Identifier: BSD-2-Clause
// Full decodes through the public interface, meant to run under valgrind
// memcheck (`make memcheck`): every stream of every coding situation, with
// partial deliveries, a rate limit and a reset on the way, and refused
// configurations. Comparing the PCM of two decodes reads every output
// byte, so a sample made from uninitialised memory is reported.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/decoder_fixture.h"
#include "../support/test_streams.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Decodes the frames in access units of two frames through a 1000-byte
// buffer; before access unit 1 the rate is limited to 20 kbit/s, before
// access unit 2 the decoder is reset. Returns the PCM, or stops at the
// first result that is neither 0 nor 6.
Bytes decode_with_detours(const kqbsac::writer::EncodedStream &s, bool detours) {
    kqtest::Decoder d;
    EXPECT_EQ(d.open({s.asc}), KQ_BSAC_OK);
    Bytes pcm, buf(1000);
    for (std::size_t f = 0, au = 0; f < s.frames.size(); f += 2, ++au) {
        if (detours && au == 1) {
            const KQ_BSAC_RateConfig rc{64, 20};
            EXPECT_EQ(KQ_BSAC_decoder_set_config(d.h, &rc, KQ_BSAC_CONFIG_RATE), KQ_BSAC_OK);
        }
        if (detours && au == 2) {
            EXPECT_EQ(KQ_BSAC_decoder_reset(d.h), KQ_BSAC_OK);
        }
        Bytes chunk = s.frames[f];
        if (f + 1 < s.frames.size())
            chunk.insert(chunk.end(), s.frames[f + 1].begin(), s.frames[f + 1].end());
        KQ_BSAC_InputDescriptor in{0, chunk.data(), static_cast<int32_t>(chunk.size()), 0};
        int32_t rc;
        do {
            KQ_BSAC_OutputDescriptor o{buf.data(), 1000, 0};
            rc = KQ_BSAC_decoder_dec(d.h, &in, &o);
            pcm.insert(pcm.end(), buf.begin(), buf.begin() + o.written);
        } while (rc == KQ_BSAC_MORE_OUTPUT);
        EXPECT_EQ(rc, KQ_BSAC_OK);
        if (rc != KQ_BSAC_OK) break;
    }
    return pcm;
}

}  // namespace

TEST(Memcheck, FullDecodeOfEveryStream) {
    for (const kqtest::StreamSpec &spec : kqtest::test_stream_specs()) {
        SCOPED_TRACE(spec.name);
        std::string error;
        const auto s = kqtest::encode_test_stream(spec, &error);
        ASSERT_FALSE(s.frames.empty()) << error;
        const bool noise = kqtest::stream_features(s).pns > 0;
        const std::size_t expected =
            s.frames.size() * 1024 * static_cast<std::size_t>(spec.channels) * 2;

        // One frame per call: every frame decodes.
        const kqtest::HostDecode plain = kqtest::host_decode(s.asc, s.frames);
        EXPECT_EQ(plain.pcm.size(), expected);
        for (int32_t rc : plain.results) EXPECT_EQ(rc, KQ_BSAC_OK);
        // Two frames per call through a small buffer: the same PCM.
        const Bytes joined = decode_with_detours(s, false);
        EXPECT_EQ(joined.size(), expected);
        if (!noise) {
            EXPECT_TRUE(joined == plain.pcm);
        }
        // A rate limit and a reset change the PCM but not its amount.
        EXPECT_EQ(decode_with_detours(s, true).size(), expected);
    }
}

TEST(Memcheck, RefusedOpensAndFailedFramesRelease) {
    kqtest::Decoder refused;
    EXPECT_EQ(refused.open({kqtest::bsac_asc(4, 2), kqtest::bsac_asc(13, 2)}), KQ_BSAC_ERR_CONFIG);
    EXPECT_EQ(refused.open({kqtest::bsac_asc_pce(4, 0, 2, 0)}), KQ_BSAC_ERR_CONFIG);
    kqtest::Decoder d;
    ASSERT_EQ(d.open({kqtest::bsac_asc(4, 2)}), KQ_BSAC_OK);
    // Frames that fail in the header and in the layers, sba_mode 1 among
    // them (its segment buffer must go with the frame).
    Bytes frames;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        Bytes f(200, 0);
        uint32_t x = seed;
        for (uint8_t &b : f) b = static_cast<uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
        f[0] = 200 >> 3;
        f[1] = static_cast<uint8_t>(((200 & 7) << 5) | (f[1] & 0x1E) | (seed & 1));  // sba_mode
        frames.insert(frames.end(), f.begin(), f.end());
    }
    Bytes out(8192 * 8);
    KQ_BSAC_InputDescriptor in{0, frames.data(), static_cast<int32_t>(frames.size()), 0};
    KQ_BSAC_OutputDescriptor o{out.data(), static_cast<int32_t>(out.size()), 0};
    const int32_t rc = KQ_BSAC_decoder_dec(d.h, &in, &o);
    EXPECT_TRUE(rc == KQ_BSAC_OK || rc == KQ_BSAC_ERR_FRAME) << rc;
    EXPECT_EQ(o.written % 4096, 0);
}
