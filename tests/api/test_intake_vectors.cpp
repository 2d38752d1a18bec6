// SPDX-License-Identifier: BSD-2-Clause
// The conformance streams through the public interface. However the frames
// are handed over (one per call, or joined into chunks of up to 8192 bytes
// and drained through a small output buffer at an odd address), the PCM is
// the same byte for byte; and after a reset the decoder delivers what a
// fresh decoder delivers for the same frames.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../support/decoder_fixture.h"
#include "../support/json.h"
#include "../support/vectors.h"
#include "kqbsac.h"

namespace {

using kqbsac::testing::read_file;
using kqbsac::testing::split_frames;
using Vector = kqbsac::testing::VectorStream;

// Decodes each chunk, calling again while the output is full, and appends
// the PCM. Every chunk must end with result 0.
std::vector<uint8_t> decode_chunks(KQ_BSAC_Handle h,
                                   const std::vector<std::vector<uint8_t>> &chunks,
                                   int32_t capacity, std::size_t offset) {
    std::vector<uint8_t> pcm, buf(offset + static_cast<std::size_t>(capacity));
    for (std::size_t c = 0; c < chunks.size(); ++c) {
        KQ_BSAC_InputDescriptor in{0, chunks[c].data(), static_cast<int32_t>(chunks[c].size()), 0};
        int32_t rc;
        int calls = 0;
        do {
            KQ_BSAC_OutputDescriptor out{buf.data() + offset, capacity, 0};
            rc = KQ_BSAC_decoder_dec(h, &in, &out);
            pcm.insert(pcm.end(), buf.begin() + static_cast<std::ptrdiff_t>(offset),
                       buf.begin() + static_cast<std::ptrdiff_t>(offset) + out.written);
        } while (rc == KQ_BSAC_MORE_OUTPUT && ++calls < 1000);
        EXPECT_EQ(rc, KQ_BSAC_OK) << "chunk " << c;
        EXPECT_EQ(in.consumed, in.length) << "chunk " << c;
    }
    return pcm;
}

// Frames joined greedily into chunks of at most 8192 bytes.
std::vector<std::vector<uint8_t>> join_frames(const std::vector<std::vector<uint8_t>> &frames) {
    std::vector<std::vector<uint8_t>> chunks(1);
    for (const auto &f : frames) {
        if (chunks.back().size() + f.size() > 8192) chunks.emplace_back();
        chunks.back().insert(chunks.back().end(), f.begin(), f.end());
    }
    return chunks;
}

class IntakeVectors : public testing::Test {
protected:
    std::vector<Vector> vectors;
    void SetUp() override {
        if (!kqbsac::testing::vectors_present()) GTEST_SKIP() << kqbsac::testing::vectors_missing();
        vectors = kqbsac::testing::load_vector_index();
        ASSERT_FALSE(vectors.empty());
    }
};

}  // namespace

TEST_F(IntakeVectors, ChunkingDoesNotChangeThePcm) {
    for (const Vector &v : vectors) {
        for (const char *file : {"stream.bsac", "stream_cut.bsac"}) {
            SCOPED_TRACE(v.name + "/" + file);
            const auto frames = split_frames(read_file(v.dir + "/" + file));
            ASSERT_EQ(static_cast<int>(frames.size()), v.frames);
            const std::size_t frame_pcm = 1024u * 2u * static_cast<std::size_t>(v.channels);

            kqtest::Decoder one;
            ASSERT_EQ(one.open({v.asc}), KQ_BSAC_OK);
            const auto reference = decode_chunks(one.h, frames, 8192, 0);
            ASSERT_EQ(reference.size(), frames.size() * frame_pcm);
            bool silent = true;
            for (uint8_t b : reference) silent = silent && b == 0;
            EXPECT_FALSE(silent);

            kqtest::Decoder joined;
            ASSERT_EQ(joined.open({v.asc}), KQ_BSAC_OK);
            // 1002 bytes: not a whole number of stereo sample frames.
            const auto drained = decode_chunks(joined.h, join_frames(frames), 1002, 1);
            EXPECT_TRUE(drained == reference);
        }
    }
}

TEST_F(IntakeVectors, ResetStartsAFreshStream) {
    for (const Vector &v : vectors) {
        SCOPED_TRACE(v.name);
        const auto frames = split_frames(read_file(v.dir + "/stream.bsac"));
        ASSERT_GT(frames.size(), 12u);
        const std::vector<std::vector<uint8_t>> first(frames.begin(), frames.begin() + 12);
        const std::vector<std::vector<uint8_t>> rest(frames.begin() + 12, frames.end());

        kqtest::Decoder fresh;
        ASSERT_EQ(fresh.open({v.asc}), KQ_BSAC_OK);
        const auto expect = decode_chunks(fresh.h, rest, 8192, 0);

        kqtest::Decoder d;
        ASSERT_EQ(d.open({v.asc}), KQ_BSAC_OK);
        const KQ_BSAC_RateConfig rate{16, 16};
        ASSERT_EQ(KQ_BSAC_decoder_set_config(d.h, &rate, KQ_BSAC_CONFIG_RATE), KQ_BSAC_OK);
        decode_chunks(d.h, first, 8192, 0);
        // Leave the last frame's PCM half delivered and the rest pending.
        KQ_BSAC_InputDescriptor in{0, rest[0].data(), static_cast<int32_t>(rest[0].size()), 0};
        uint8_t small[1000];
        KQ_BSAC_OutputDescriptor out{small, sizeof small, 0};
        ASSERT_EQ(KQ_BSAC_decoder_dec(d.h, &in, &out), KQ_BSAC_MORE_OUTPUT);
        ASSERT_EQ(KQ_BSAC_decoder_reset(d.h), KQ_BSAC_OK);
        EXPECT_TRUE(decode_chunks(d.h, rest, 8192, 0) == expect);
    }
}
