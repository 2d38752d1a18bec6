// SPDX-License-Identifier: BSD-2-Clause
// The decoder's kernels for this processor against the baseline kernels,
// over whole frames: the conformance streams (full and cut) and the same
// frames with bits flipped at random, decoded side by side by two states
// that differ only in their kernels table. Status, quantised and
// transformed spectra, PCM and overlap must agree frame after frame. (On a
// processor with only the baseline both sides run the same code.)
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../support/stream_state.h"
#include "../support/vectors.h"
#include "common/cpu_level.h"
#include "frame/decode_frame.h"
#include "spectral/noise_substitution.h"

namespace kqbsac {
namespace {

// A decoding state with its own PCM and overlap buffers.
struct Side {
    std::unique_ptr<DecoderState> s;
    std::vector<int16_t> pcm[2];
    std::vector<int32_t> overlap[2];

    Side(int32_t rate, int32_t channels, int32_t cpu_level)
        : s(testing::fresh_stream_state(rate, channels)) {
        for (int ch = 0; ch < 2; ++ch) {
            pcm[ch].assign(kFrameLen, 0);
            overlap[ch].assign(kFrameLen, 0);
            s->pcm[ch] = pcm[ch].data();
            s->overlap[ch] = overlap[ch].data();
        }
        s->frame_len = kFrameLen;
        kernels_init(&s->kernels, cpu_level);
    }
    Status decode(const std::vector<uint8_t> &frame) {
        BitReader r;
        bit_reader_init(&r, frame.data(), frame.size());
        return decode_frame(s.get(), r);
    }
};

// Decodes a frame on both sides from the same noise generator state (it is
// process-wide) and returns the baseline's status after checking that the
// other side's matches.
Status decode_both(Side &base, Side &native, const std::vector<uint8_t> &frame,
                   const std::string &where) {
    const NoiseGeneratorState noise = noise_state_for_test();
    const Status sb = base.decode(frame);
    set_noise_state_for_test(noise);
    EXPECT_EQ(native.decode(frame), sb) << where;
    return sb;
}

void expect_same(const Side &a, const Side &b, const std::string &where) {
    ASSERT_EQ(std::memcmp(a.s->spectrum, b.s->spectrum, sizeof a.s->spectrum), 0) << where;
    for (int ch = 0; ch < 2; ++ch) {
        ASSERT_EQ(a.pcm[ch], b.pcm[ch]) << where << " pcm of channel " << ch;
        ASSERT_EQ(a.overlap[ch], b.overlap[ch]) << where << " overlap of channel " << ch;
    }
}

class KernelsEquivalence : public ::testing::Test {
protected:
    std::vector<testing::VectorStream> streams;
    void SetUp() override {
        if (!testing::vectors_present()) GTEST_SKIP() << testing::vectors_missing();
        streams = testing::load_vector_index();
        ASSERT_FALSE(streams.empty());
    }
};

TEST_F(KernelsEquivalence, ConformanceStreamsFullAndCut) {
    int decoded = 0;
    for (const testing::VectorStream &v : streams)
        for (const char *file : {"/stream.bsac", "/stream_cut.bsac"}) {
            Side base(v.sampling_rate, v.channels, kCpuBaseline);
            Side native(v.sampling_rate, v.channels, detect_cpu_level());
            const auto frames = testing::split_frames(testing::read_file(v.dir + file));
            ASSERT_FALSE(frames.empty()) << v.dir << file;
            for (std::size_t f = 0; f < frames.size(); ++f) {
                const std::string where = v.name + file + " frame " + std::to_string(f);
                decoded += decode_both(base, native, frames[f], where) == Status::kOk;
                expect_same(base, native, where);
                if (HasFatalFailure()) return;
            }
        }
    EXPECT_GT(decoded, 0);
}

TEST_F(KernelsEquivalence, DamagedFramesGiveTheSameResult) {
    // Flipped bits take the walks through states no encoder leaves behind:
    // odd budgets, impossible contexts, frames refused half-way.
    std::mt19937 rng(23);
    for (const testing::VectorStream &v : streams) {
        Side base(v.sampling_rate, v.channels, kCpuBaseline);
        Side native(v.sampling_rate, v.channels, detect_cpu_level());
        const auto frames = testing::split_frames(testing::read_file(v.dir + "/stream.bsac"));
        for (int round = 0; round < 4; ++round)
            for (std::size_t f = 0; f < frames.size(); ++f) {
                std::vector<uint8_t> frame = frames[f];
                const int flips = 1 + static_cast<int>(rng() % 6);
                for (int i = 0; i < flips; ++i) {
                    // Keep frame_length: damage the header and layers only.
                    const std::size_t bit = 11 + rng() % (frame.size() * 8 - 11);
                    frame[bit / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
                }
                const std::string where =
                    v.name + " round " + std::to_string(round) + " frame " + std::to_string(f);
                decode_both(base, native, frame, where);
                expect_same(base, native, where);
                if (HasFatalFailure()) return;
            }
    }
}

}  // namespace
}  // namespace kqbsac
