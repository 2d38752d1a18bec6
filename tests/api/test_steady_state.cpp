// SPDX-License-Identifier: BSD-2-Clause
// The decoder in steady state: once set up, no frame allocates, sba_mode 1
// frames included (their segment buffer belongs to the instance), and the
// decoder instance with everything it owns stays well below 256 KiB.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../support/test_streams.h"
#include "api/instance.h"
#include "common/alloc.h"
#include "kqbsac.h"

namespace kqbsac {
namespace {

using writer::ShortWindows;

struct Counted {
    long frames = 0;       // frames decoded after the warm-up
    long allocations = 0;  // allocations they made
    long bytes = 0;        // instance bytes at the end
};

// Decodes a stream one frame per call; counts the allocations of the frames
// after the first two (which set the decoder up).
Counted decode_counting(const kqtest::StreamSpec &spec) {
    std::string error;
    const writer::EncodedStream s = kqtest::encode_test_stream(spec, &error);
    EXPECT_FALSE(s.frames.empty()) << error;
    KQ_BSAC_ConfigDescriptor cfg{s.asc.data(), static_cast<int32_t>(s.asc.size()), 0};
    KQ_BSAC_Handle h = nullptr;
    EXPECT_EQ(KQ_BSAC_decoder_open(&h, &cfg, 1), KQ_BSAC_OK);
    Counted c;
    if (!h) return c;
    std::vector<uint8_t> pcm(4096);
    long before = 0;
    for (std::size_t i = 0; i < s.frames.size(); ++i) {
        if (i == 2) before = mem_allocation_count();
        const std::vector<uint8_t> &f = s.frames[i];
        KQ_BSAC_InputDescriptor in{0, f.data(), static_cast<int32_t>(f.size()), 0};
        KQ_BSAC_OutputDescriptor out{pcm.data(), static_cast<int32_t>(pcm.size()), 0};
        EXPECT_EQ(KQ_BSAC_decoder_dec(h, &in, &out), KQ_BSAC_OK) << spec.name << " frame " << i;
        EXPECT_EQ(out.written, 1024 * 2 * spec.channels);
        if (i >= 2) ++c.frames;
    }
    c.allocations = mem_allocation_count() - before;
    c.bytes = static_cast<long>(sizeof(KQ_BSAC_Decoder)) +
              h->stream_count * static_cast<long>(sizeof(StreamConfig)) + h->staging.capacity +
              h->state.bsac.segments.capacity +
              h->channels * 1024L * static_cast<long>(sizeof(int16_t) + sizeof(int32_t));
    KQ_BSAC_decoder_close(h);
    return c;
}

TEST(SteadyState, FramesAllocateNothing) {
    const kqtest::StreamSpec specs[] = {
        {"stereo48_64", 48000, 2, kqtest::encoder_options(64), 12},
        {"stereo48_64_sba", 48000, 2, kqtest::encoder_options(64, true), 12},
        {"mono22_32_sba_short", 22050, 1,
         kqtest::encoder_options(32, true, false, 0, ShortWindows::kAlways), 12},
        {"stereo44_is_pns", 44100, 2, kqtest::encoder_options(40, false, true, 6000), 12},
        {"mono16_24", 16000, 1, kqtest::encoder_options(24), 12},
        {"stereo32_short", 32000, 2,
         kqtest::encoder_options(48, false, false, 0, ShortWindows::kAlways), 12},
    };
    for (const auto &spec : specs) {
        const Counted c = decode_counting(spec);
        EXPECT_GE(c.frames, 10) << spec.name;
        EXPECT_EQ(c.allocations, 0) << spec.name;
    }
}

TEST(SteadyState, InstanceStaysBelow256KiB) {
    const kqtest::StreamSpec spec{"stereo48_64", 48000, 2, kqtest::encoder_options(64), 6};
    const Counted c = decode_counting(spec);
    EXPECT_GT(c.bytes, static_cast<long>(sizeof(KQ_BSAC_Decoder)));
    EXPECT_LT(c.bytes, 256L * 1024);
    // The most a decoder can own: 50 stream configurations, the staging
    // buffer at its limit, two channels of PCM and overlap, and the segment
    // buffer grown as far as the bit writer grows (16384 bytes).
    const long most = static_cast<long>(sizeof(KQ_BSAC_Decoder)) +
                      kMaxStreams * static_cast<long>(sizeof(StreamConfig)) + kStagingMaxBytes +
                      kMaxFrameBytes + 2 * 1024L * (sizeof(int16_t) + sizeof(int32_t)) + 16384;
    EXPECT_LT(most, 256L * 1024);
}

}  // namespace
}  // namespace kqbsac
