// SPDX-License-Identifier: BSD-2-Clause
// PCM delivery: little-endian 16-bit samples, stereo interleaved, whole
// sample frames only, resumable, untouched bytes past the copied samples,
// and the same bytes at any destination alignment.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "api/deliver.h"
#include "common/cpu_level.h"
#include "common/status.h"

using kqbsac::DecoderState;
using kqbsac::deliver_pcm;
using kqbsac::Status;

namespace {

// Runs deliver_pcm on a decoder state filled in by hand, so no bitstream is decoded. The fixture
// supplies two 1024-sample channels, the kernels for the running CPU and the frame length, and
// expected() rebuilds the same samples as bytes for comparison. The tests pass a start index and a
// running byte count by pointer and check both afterwards, along with the status.
struct PcmFixture {
    std::vector<int16_t> left, right;
    DecoderState s;
    PcmFixture() : left(1024), right(1024) {
        for (int i = 0; i < 1024; ++i) {
            // Runs from -31000 to 31403, so the cast to int16_t loses nothing; the right channel
            // runs from 1 down to -29666.
            left[i] = static_cast<int16_t>(i * 61 - 31000);  // crosses zero, both byte halves vary
            right[i] = static_cast<int16_t>(-i * 29 + 1);
        }
        kqbsac::kernels_init(&s.kernels, kqbsac::detect_cpu_level());
        // The state borrows the vectors' storage: resizing them would leave these pointers
        // dangling, and a copied fixture would still point into the original.
        s.pcm[0] = left.data();
        s.pcm[1] = right.data();
        s.frame_len = 1024;
    }
    // The bytes of samples [from, from + n) as the host stores int16 (little-endian).
    std::vector<uint8_t> expected(bool stereo, int from, int n) const {
        std::vector<uint8_t> out;
        for (int i = from; i < from + n; ++i) {
            uint8_t b[2];
            std::memcpy(b, &left[i], 2);
            out.insert(out.end(), b, b + 2);
            if (stereo) {
                std::memcpy(b, &right[i], 2);
                out.insert(out.end(), b, b + 2);
            }
        }
        return out;
    }
};

}  // namespace

TEST(DeliverPcm, Cases) {
    struct Case {
        int channels, available, start, space;
        Status result;
        int index_after, bytes;
    };
    // available counts sample frames from start on, not from 0. With 3000 bytes of stereo space,
    // 3000 / 4 = 750 frames fit and the index stops at 750; the row with 274 available from 750
    // delivers the remaining 1096 bytes and returns the index to 0. When not even one sample frame
    // fits, the index keeps its value, as the row starting at 500 shows.
    const Case cases[] = {
        {1, 1024, 0, 2048, Status::kOk, 0, 2048},
        {1, 1024, 0, 2049, Status::kOk, 0, 2048},
        {1, 1024, 0, 2047, Status::kMoreOutput, 1023, 2046},
        {2, 1024, 0, 4096, Status::kOk, 0, 4096},
        {2, 1024, 0, 4095, Status::kMoreOutput, 1023, 4092},
        {2, 1024, 0, 3000, Status::kMoreOutput, 750, 3000},
        {2, 274, 750, 4096, Status::kOk, 0, 1096},
        {2, 274, 750, 1000, Status::kMoreOutput, 1000, 1000},
        {3, 1024, 0, 4096, Status::kOk, 0, 4096},  // any count but 1 is stereo
        {2, 1024, 0, 3, Status::kNoOutputSpace, 0, 0},
        {1, 1024, 0, 1, Status::kNoOutputSpace, 0, 0},
        {1, 1024, 0, 0, Status::kNoOutputSpace, 0, 0},
        {2, 10, 500, -4, Status::kNoOutputSpace, 500, 0},
        {1, 0, 0, 100, Status::kOk, 0, 0},
    };
    const PcmFixture f;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " ch, " << c.available << " from "
                                        << c.start << ", space " << c.space);
        // Larger than any space in the table, so there are sentinel bytes left to check even after
        // a full 4096-byte delivery.
        std::vector<uint8_t> out(4200, 0xA5);
        int32_t index = c.start;
        int32_t written = 10;  // the running count of the call grows
        EXPECT_EQ(deliver_pcm(&f.s, c.available, &index, c.channels, out.data(), c.space, &written),
                  c.result);
        EXPECT_EQ(index, c.index_after);
        EXPECT_EQ(written, 10 + c.bytes);
        const bool stereo = c.channels != 1;
        const std::vector<uint8_t> want = f.expected(stereo, c.start, c.bytes / (stereo ? 4 : 2));
        // Fails if a row's byte count is not a whole number of sample frames.
        ASSERT_EQ(want.size(), static_cast<std::size_t>(c.bytes));
        EXPECT_TRUE(std::equal(want.begin(), want.end(), out.begin()));
        for (std::size_t i = want.size(); i < out.size(); ++i) ASSERT_EQ(out[i], 0xA5) << i;
    }
}

TEST(DeliverPcm, OddDestinationGivesTheSameBytes) {
    const PcmFixture f;
    for (int channels : {1, 2}) {
        alignas(16) uint8_t aligned[4100];
        // One byte longer than the other buffer; the 16-byte alignment guarantees that odd + 1 is
        // misaligned.
        alignas(16) uint8_t odd[4101];
        int32_t i0 = 0, i1 = 0, w0 = 0, w1 = 0;
        ASSERT_EQ(deliver_pcm(&f.s, 1024, &i0, channels, aligned, 4096, &w0), Status::kOk);
        ASSERT_EQ(deliver_pcm(&f.s, 1024, &i1, channels, odd + 1, 4096, &w1), Status::kOk);
        ASSERT_EQ(w0, w1);
        EXPECT_EQ(std::memcmp(aligned, odd + 1, static_cast<std::size_t>(w0)), 0);
    }
}

TEST(DeliverPcm, MissingStateOrBuffers) {
    PcmFixture f;
    // Room for two stereo sample frames, so a one-frame call cannot be refused for lack of space.
    uint8_t out[8];
    int32_t index = 0, written = 0;
    EXPECT_EQ(deliver_pcm(nullptr, 1, &index, 1, out, 8, &written), Status::kBadValue);
    EXPECT_EQ(deliver_pcm(&f.s, 1, &index, 1, out, 8, nullptr), Status::kBadValue);
    EXPECT_EQ(deliver_pcm(&f.s, 1, nullptr, 1, out, 8, &written), Status::kBadValue);
    // 100 + 1000 runs past the 1024 samples of the frame.
    EXPECT_EQ(deliver_pcm(&f.s, 1000, &(index = 100), 2, out, 8, &written), Status::kBadValue);
    // From here on the changes to the fixture accumulate, so the order of the calls matters.
    f.s.kernels.synthesis.interleave = nullptr;  // stereo needs the interleaving kernel
    EXPECT_EQ(deliver_pcm(&f.s, 1, &(index = 0), 2, out, 8, &written), Status::kBadValue);
    f.s.pcm[1] = nullptr;
    EXPECT_EQ(deliver_pcm(&f.s, 1, &(index = 0), 2, out, 8, &written), Status::kBadValue);
    EXPECT_EQ(deliver_pcm(&f.s, 1, &index, 1, out, 8, &written), Status::kOk);  // mono needs one
    f.s.pcm[0] = nullptr;
    EXPECT_EQ(deliver_pcm(&f.s, 1, &index, 1, out, 8, &written), Status::kBadValue);
    // Just the one accepted mono sample was counted; the refused calls added nothing.
    EXPECT_EQ(written, 2);
}
