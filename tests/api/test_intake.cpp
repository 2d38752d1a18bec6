// SPDX-License-Identifier: BSD-2-Clause
// KQ_BSAC_decoder_dec end to end over hand-made frames that carry no
// spectral bands (max_sfb 0, so every frame decodes to silence): the result
// codes, what is pending between calls, partial delivery and its
// resumption, staging of several streams, and the bytes around the output.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../support/decoder_fixture.h"
#include "api/instance.h"
#include "common/alloc.h"
#include "kqbsac.h"

using kqtest::BitBuilder;
using kqtest::Decoder;

namespace {

constexpr int kIdx44100 = 4;
constexpr uint8_t kSentinel = 0xA5;

// One frame of `bytes` bytes: frame_length, bsac_header and general_header
// of a long-window frame without TNS, PNS or M/S, padded with zero bits.
// A max_sfb above the band count (49 at 44.1 kHz) makes the header fail.
std::vector<uint8_t> frame(int channels, int bytes, int max_sfb = 0) {
    BitBuilder b;
    b.put(bytes, 11);                           // frame_length
    b.put(0, 4).put(0, 1).put(0, 6).put(0, 2);  // header_length, sba_mode, top_layer, base_snf_thr
    for (int ch = 0; ch < channels; ++ch) b.put(0, 8);  // max_scalefactor
    b.put(0, 5);                                        // base_band
    for (int ch = 0; ch < channels; ++ch) b.put(0, 5).put(0, 3).put(0, 3).put(0, 4);
    b.put(0, 1).put(0, 2).put(0, 1).put(max_sfb, 6);  // reserved_bit, ONLY_LONG, sine, max_sfb
    b.put(0, 1);                                      // pns_data_present
    if (channels == 2) b.put(0, 2);                   // ms_mask_present
    for (int ch = 0; ch < channels; ++ch) b.put(0, 1).put(0, 1);  // tns, ltp
    b.align();
    b.bytes.resize(static_cast<std::size_t>(bytes), 0);
    return b.bytes;
}

std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto &p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

KQ_BSAC_InputDescriptor input(const std::vector<uint8_t> &chunk) {
    return {0, chunk.data(), static_cast<int32_t>(chunk.size()), 0};
}

class Intake : public testing::Test {
protected:
    Decoder d;
    std::vector<uint8_t> out;

    void open(int sf_index, int channels) {
        ASSERT_EQ(d.open({kqtest::bsac_asc(sf_index, channels)}), KQ_BSAC_OK);
    }
    void SetUp() override { open(kIdx44100, 2); }
    void reopen(const std::vector<std::vector<uint8_t>> &ascs) {
        KQ_BSAC_decoder_close(d.h);
        d.h = nullptr;
        ASSERT_EQ(d.open(ascs), KQ_BSAC_OK);
    }

    // One call into a fresh sentinel-filled buffer of `capacity` bytes placed
    // at byte `offset` of the allocation; checks that exactly the written
    // bytes were touched and hold silence.
    int32_t call(KQ_BSAC_InputDescriptor *in, int32_t capacity, int32_t *written,
                 std::size_t offset = 0) {
        out.assign(offset + static_cast<std::size_t>(capacity > 0 ? capacity : 0) + 16, kSentinel);
        KQ_BSAC_OutputDescriptor o{out.data() + offset, capacity, -1};
        const int32_t rc = KQ_BSAC_decoder_dec(d.h, in, &o);
        *written = o.written;
        for (std::size_t i = 0; i < out.size(); ++i) {
            const bool inside = i >= offset && i < offset + static_cast<std::size_t>(o.written);
            EXPECT_EQ(out[i], inside ? 0 : kSentinel) << "byte " << i;
            if (out[i] != (inside ? 0 : kSentinel)) break;
        }
        return rc;
    }
};

}  // namespace

TEST_F(Intake, ArgumentErrors) {
    const auto chunk = frame(2, 300);
    KQ_BSAC_InputDescriptor in = input(chunk);
    uint8_t buf[16];
    KQ_BSAC_OutputDescriptor o{buf, 16, -1};
    EXPECT_EQ(KQ_BSAC_decoder_dec(nullptr, &in, &o), KQ_BSAC_ERR_ARG);
    EXPECT_EQ(KQ_BSAC_decoder_dec(d.h, nullptr, &o), KQ_BSAC_ERR_ARG);
    EXPECT_EQ(KQ_BSAC_decoder_dec(d.h, &in, nullptr), KQ_BSAC_ERR_ARG);
    EXPECT_EQ(d.h->initialized, 0);
    const KQ_BSAC_OutputDescriptor bad[] = {{nullptr, 16, -1}, {buf, 0, -1}, {buf, -4, -1}};
    for (KQ_BSAC_OutputDescriptor b : bad) {
        EXPECT_EQ(KQ_BSAC_decoder_dec(d.h, &in, &b), KQ_BSAC_ERR_ARG);
        EXPECT_EQ(b.written, 0);
    }
    EXPECT_EQ(d.h->initialized, 1);  // the set-up runs before the buffer is checked
    EXPECT_EQ(in.consumed, 0);
}

TEST_F(Intake, NothingNewToDecode) {
    const auto chunk = frame(2, 300);
    int32_t written;
    KQ_BSAC_InputDescriptor taken = input(chunk);
    taken.consumed = taken.length;
    EXPECT_EQ(call(&taken, 4096, &written), KQ_BSAC_ERR_ARG);
    EXPECT_EQ(written, 0);
    KQ_BSAC_InputDescriptor empty{0, nullptr, 0, 0};
    EXPECT_EQ(call(&empty, 4096, &written), KQ_BSAC_ERR_ARG);
    EXPECT_EQ(written, 0);
}

TEST_F(Intake, NegativeLengthIsRefusedBeforeStaging) {
    Decoder two;
    ASSERT_EQ(two.open({kqtest::bsac_asc(kIdx44100, 2), kqtest::bsac_asc(kIdx44100, 2)}),
              KQ_BSAC_OK);
    const auto chunk = frame(2, 300);
    KQ_BSAC_InputDescriptor in[2] = {input(chunk), {0, chunk.data(), -1, 0}};
    uint8_t buf[4096];
    KQ_BSAC_OutputDescriptor o{buf, 4096, -1};
    EXPECT_EQ(KQ_BSAC_decoder_dec(two.h, in, &o), KQ_BSAC_ERR_ARG);
    EXPECT_EQ(in[0].consumed, 0);
    EXPECT_EQ(o.written, 0);
}

// Two frames of 300 and 200 bytes into a buffer that holds one frame of
// stereo PCM: the second frame waits, and the next call delivers it without
// looking at its descriptors.
TEST_F(Intake, SecondFrameWaitsForTheNextCall) {
    const auto chunk = join({frame(2, 300), frame(2, 200)});
    KQ_BSAC_InputDescriptor in = input(chunk);
    int32_t written;
    EXPECT_EQ(call(&in, 4096, &written), KQ_BSAC_MORE_OUTPUT);
    EXPECT_EQ(written, 4096);
    EXPECT_EQ(in.consumed, 500);
    EXPECT_EQ(d.h->frames_pending, 1);
    EXPECT_EQ(d.h->pending_len, 200);

    const auto next = frame(2, 250);
    KQ_BSAC_InputDescriptor other = input(next);
    EXPECT_EQ(call(&other, 4096, &written), KQ_BSAC_OK);
    EXPECT_EQ(written, 4096);
    EXPECT_EQ(other.consumed, 0);  // not looked at
    EXPECT_EQ(d.h->frames_pending, 0);

    EXPECT_EQ(call(&other, 4096, &written), KQ_BSAC_OK);  // now it is taken
    EXPECT_EQ(written, 4096);
    EXPECT_EQ(other.consumed, 250);
}

// A 3000-byte buffer holds 750 of the 1024 stereo sample frames; the next
// call delivers the other 274 first, then goes on with its own data.
TEST_F(Intake, PartialFrameIsResumed) {
    const auto chunk = frame(2, 300);
    KQ_BSAC_InputDescriptor in = input(chunk);
    int32_t written;
    EXPECT_EQ(call(&in, 3000, &written), KQ_BSAC_MORE_OUTPUT);
    EXPECT_EQ(written, 3000);
    EXPECT_EQ(d.h->pcm_pending, 1);
    EXPECT_EQ(d.h->pcm_resume, 750);
    EXPECT_EQ(d.h->frames_pending, 0);

    const auto next = frame(2, 280);
    KQ_BSAC_InputDescriptor in2 = input(next);
    EXPECT_EQ(call(&in2, 3000, &written), KQ_BSAC_MORE_OUTPUT);
    EXPECT_EQ(written, 3000);  // 1096 bytes of the first frame, 1904 of the second
    EXPECT_EQ(in2.consumed, 280);
    EXPECT_EQ(d.h->pcm_resume, 476);

    // With no new data the call still delivers what is left, and succeeds.
    EXPECT_EQ(call(&in2, 3000, &written), KQ_BSAC_OK);
    EXPECT_EQ(written, (1024 - 476) * 4);
    EXPECT_EQ(d.h->pcm_pending, 0);
    EXPECT_EQ(call(&in2, 3000, &written), KQ_BSAC_ERR_ARG);
    EXPECT_EQ(written, 0);
}

// 4095 bytes hold 1023 sample frames; the last 3 bytes stay untouched, at
// an odd destination address as well as an aligned one.
TEST_F(Intake, WholeSampleFramesOnlyAtAnyAddress) {
    for (std::size_t offset : {0, 1, 3}) {
        SCOPED_TRACE(offset);
        const auto chunk = frame(2, 300);
        KQ_BSAC_InputDescriptor in = input(chunk);
        int32_t written;
        EXPECT_EQ(call(&in, 4095, &written, offset), KQ_BSAC_MORE_OUTPUT);
        EXPECT_EQ(written, 4092);
        EXPECT_EQ(d.h->pcm_resume, 1023);
        EXPECT_EQ(call(&in, 4095, &written, offset), KQ_BSAC_OK);
        EXPECT_EQ(written, 4);
    }
}

TEST_F(Intake, OutputSpaceBelowOneSampleFrame) {
    const auto chunk = frame(2, 300);
    KQ_BSAC_InputDescriptor in = input(chunk);
    int32_t written;
    EXPECT_EQ(call(&in, 3, &written), KQ_BSAC_ERR_OUTPUT_SPACE);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(in.consumed, 300);  // the frame was decoded and waits whole
    EXPECT_EQ(d.h->pcm_pending, 1);
    EXPECT_EQ(call(&in, 3, &written), KQ_BSAC_ERR_OUTPUT_SPACE);  // still waiting
    EXPECT_EQ(call(&in, 4096, &written), KQ_BSAC_OK);
    EXPECT_EQ(written, 4096);
}

// Mono: the second frame finds 1 byte of space after the first frame's
// 2048, so it waits whole and the call reports more output.
TEST_F(Intake, FrameThatDoesNotStartWaitsWhole) {
    reopen({kqtest::bsac_asc(kIdx44100, 1)});
    const auto chunk = join({frame(1, 100), frame(1, 100)});
    KQ_BSAC_InputDescriptor in = input(chunk);
    int32_t written;
    EXPECT_EQ(call(&in, 2049, &written), KQ_BSAC_MORE_OUTPUT);
    EXPECT_EQ(written, 2048);
    EXPECT_EQ(d.h->pcm_pending, 1);
    EXPECT_EQ(d.h->pcm_resume, 0);
    EXPECT_EQ(d.h->frames_pending, 0);
    EXPECT_EQ(call(&in, 2049, &written), KQ_BSAC_OK);
    EXPECT_EQ(written, 2048);
}

TEST_F(Intake, FrameLengthErrors) {
    struct Case {
        const char *name;
        std::vector<uint8_t> chunk;
        int32_t result;
        int32_t written;
    };
    std::vector<uint8_t> len513(600, 0);
    len513[0] = 513 >> 3;
    len513[1] = (513 & 7) << 5;
    std::vector<uint8_t> len513_short(len513.begin(), len513.begin() + 512);
    auto cut = frame(2, 100);
    cut.resize(50);
    const std::vector<Case> cases = {
        {"frame_length 0", {0x00, 0x00, 0x00}, KQ_BSAC_ERR_INIT, 0},
        {"frame_length 513", len513, KQ_BSAC_ERR_FRAME, 0},
        {"frame_length 513, 512 bytes staged", len513_short, KQ_BSAC_ERR_INCOMPLETE, 0},
        {"one byte", {0x12}, KQ_BSAC_ERR_INCOMPLETE, 0},
        {"frame, then a cut frame", join({frame(2, 100), cut}), KQ_BSAC_ERR_INCOMPLETE, 4096},
        {"frame, then one byte", join({frame(2, 100), {0x20}}), KQ_BSAC_ERR_INCOMPLETE, 4096},
        {"frame, then frame_length 0", join({frame(2, 100), {0, 0}}), KQ_BSAC_ERR_INIT, 4096},
        {"frame of 512 bytes", frame(2, 512), KQ_BSAC_OK, 4096},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KQ_BSAC_InputDescriptor in = input(c.chunk);
        int32_t written;
        EXPECT_EQ(call(&in, 8192, &written), c.result);
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(d.h->frames_pending, 0);                      // the rest is dropped
        EXPECT_EQ(call(&in, 8192, &written), KQ_BSAC_ERR_ARG);  // and not carried over
    }
}

TEST_F(Intake, FailedFramesAreSkipped) {
    const auto bad = frame(2, 120, 50);  // max_sfb 50 > 49 bands
    {
        const auto chunk = join({frame(2, 100), bad, frame(2, 100)});
        KQ_BSAC_InputDescriptor in = input(chunk);
        int32_t written;
        EXPECT_EQ(call(&in, 3 * 4096, &written), KQ_BSAC_OK);
        EXPECT_EQ(written, 2 * 4096);
    }
    {
        const auto chunk = join({frame(2, 100), bad});
        KQ_BSAC_InputDescriptor in = input(chunk);
        int32_t written;
        EXPECT_EQ(call(&in, 3 * 4096, &written), KQ_BSAC_ERR_FRAME);
        EXPECT_EQ(written, 4096);
    }
    {  // A failed frame right after a full buffer: the failure is found by the next call.
        const auto chunk = join({frame(2, 100), bad});
        KQ_BSAC_InputDescriptor in = input(chunk);
        int32_t written;
        EXPECT_EQ(call(&in, 4096, &written), KQ_BSAC_MORE_OUTPUT);
        EXPECT_EQ(call(&in, 4096, &written), KQ_BSAC_ERR_FRAME);
        EXPECT_EQ(written, 0);
    }
}

TEST_F(Intake, StreamsAreJoinedInOrder) {
    reopen({kqtest::bsac_asc(kIdx44100, 2), kqtest::bsac_asc(kIdx44100, 2)});
    // A frame split across the two streams' chunks decodes as one.
    const auto f = frame(2, 300);
    const std::vector<uint8_t> head(f.begin(), f.begin() + 120), tail(f.begin() + 120, f.end());
    KQ_BSAC_InputDescriptor in[2] = {input(head), input(tail)};
    int32_t written;
    EXPECT_EQ(call(in, 4096, &written), KQ_BSAC_OK);
    EXPECT_EQ(written, 4096);
    EXPECT_EQ(in[0].consumed, 120);
    EXPECT_EQ(in[1].consumed, 180);
    // In the other order the staged bytes start with the zero padding of
    // the frame's tail: a frame_length of 0.
    KQ_BSAC_InputDescriptor swapped[2] = {input(tail), input(head)};
    EXPECT_EQ(call(swapped, 4096, &written), KQ_BSAC_ERR_INIT);
    EXPECT_EQ(written, 0);
    // Only one stream with new data is enough; every chunk is staged whole.
    KQ_BSAC_InputDescriptor partly[2] = {input(head), input(tail)};
    partly[0].consumed = 120;
    partly[1].consumed = 100;
    EXPECT_EQ(call(partly, 4096, &written), KQ_BSAC_OK);
    EXPECT_EQ(written, 4096);
}

TEST_F(Intake, StagingGrowsExactlyUpTo8192Bytes) {
    std::vector<uint8_t> chunk;
    for (int i = 0; i < 12; ++i) {
        const auto f = frame(2, 500);
        chunk.insert(chunk.end(), f.begin(), f.end());
    }
    KQ_BSAC_InputDescriptor in = input(chunk);
    int32_t written;
    const long before = kqbsac::mem_allocation_count();
    EXPECT_EQ(call(&in, 12 * 4096, &written), KQ_BSAC_OK);
    EXPECT_EQ(written, 12 * 4096);
    EXPECT_EQ(d.h->staging.capacity, 6000);
    const long after_first = kqbsac::mem_allocation_count();
    // set-up (staging, 2 PCM, 2 overlap, segments), one growth
    EXPECT_EQ(after_first - before, 7);

    // Smaller calls reuse the buffer.
    const auto small = frame(2, 300);
    KQ_BSAC_InputDescriptor in2 = input(small);
    EXPECT_EQ(call(&in2, 4096, &written), KQ_BSAC_OK);
    EXPECT_EQ(d.h->staging.capacity, 6000);
    EXPECT_EQ(kqbsac::mem_allocation_count(), after_first);

    // 8192 bytes are accepted; one more is not.
    reopen({kqtest::bsac_asc(kIdx44100, 2), kqtest::bsac_asc(kIdx44100, 2)});
    std::vector<uint8_t> a(5000), b(3192);
    for (std::size_t i = 0; i < a.size(); i += 500) {
        const auto f = frame(2, 500);
        std::copy(f.begin(), f.end(), a.begin() + static_cast<std::ptrdiff_t>(i));
    }
    const auto f3192 = join({frame(2, 500), frame(2, 500), frame(2, 500), frame(2, 500),
                             frame(2, 500), frame(2, 500), frame(2, 192)});
    std::copy(f3192.begin(), f3192.end(), b.begin());
    KQ_BSAC_InputDescriptor both[2] = {input(a), input(b)};
    EXPECT_EQ(call(both, 17 * 4096, &written), KQ_BSAC_OK);
    EXPECT_EQ(written, 17 * 4096);
    b.push_back(0);
    KQ_BSAC_InputDescriptor over[2] = {input(a), input(b)};
    EXPECT_EQ(call(over, 4096, &written), KQ_BSAC_ERR_MEMORY);
    EXPECT_EQ(over[0].consumed, 5000);  // appended before the refusal
    EXPECT_EQ(over[1].consumed, 0);
}

TEST_F(Intake, AllocationFailures) {
    const auto chunk = frame(2, 300);
    int32_t written;
    {  // The lazy set-up fails at its first allocation, then succeeds.
        KQ_BSAC_InputDescriptor in = input(chunk);
        kqbsac::mem_fail_nth_allocation(1);
        EXPECT_EQ(call(&in, 4096, &written), KQ_BSAC_ERR_MEMORY);
        EXPECT_EQ(in.consumed, 0);
        kqbsac::mem_fail_nth_allocation(3);
        EXPECT_EQ(call(&in, 4096, &written), KQ_BSAC_ERR_INIT);
        EXPECT_EQ(call(&in, 4096, &written), KQ_BSAC_OK);
        EXPECT_EQ(written, 4096);
    }
    {  // A failed growth keeps the old staging buffer.
        std::vector<uint8_t> big;
        for (int i = 0; i < 6; ++i) {
            const auto f = frame(2, 500);
            big.insert(big.end(), f.begin(), f.end());
        }
        uint8_t *old = d.h->staging.buf;
        KQ_BSAC_InputDescriptor in = input(big);
        kqbsac::mem_fail_nth_allocation(1);
        EXPECT_EQ(call(&in, 6 * 4096, &written), KQ_BSAC_ERR_MEMORY);
        kqbsac::mem_fail_nth_allocation(0);
        EXPECT_EQ(d.h->staging.buf, old);
        EXPECT_EQ(d.h->staging.capacity, 2048);
        EXPECT_EQ(in.consumed, 0);
        EXPECT_EQ(call(&in, 6 * 4096, &written), KQ_BSAC_OK);
        EXPECT_EQ(written, 6 * 4096);
    }
    {  // A chunk without data.
        KQ_BSAC_InputDescriptor in{0, nullptr, 10, 0};
        EXPECT_EQ(call(&in, 4096, &written), KQ_BSAC_ERR_MEMORY);
    }
}

TEST_F(Intake, SetUpBySetConfigIsKept) {
    const KQ_BSAC_RateConfig rc{32, 32};
    ASSERT_EQ(KQ_BSAC_decoder_set_config(d.h, &rc, KQ_BSAC_CONFIG_RATE), KQ_BSAC_OK);
    const long before = kqbsac::mem_allocation_count();
    const auto chunk = frame(2, 300);
    KQ_BSAC_InputDescriptor in = input(chunk);
    int32_t written;
    EXPECT_EQ(call(&in, 4096, &written), KQ_BSAC_OK);
    EXPECT_EQ(kqbsac::mem_allocation_count(), before);
    EXPECT_EQ(d.h->state.target_rate, 32);
}

TEST_F(Intake, ResetDropsWhatIsPending) {
    const auto chunk = join({frame(2, 300), frame(2, 200)});
    KQ_BSAC_InputDescriptor in = input(chunk);
    int32_t written;
    EXPECT_EQ(call(&in, 3000, &written), KQ_BSAC_MORE_OUTPUT);
    EXPECT_EQ(d.h->pcm_pending, 1);
    EXPECT_EQ(d.h->frames_pending, 1);
    ASSERT_EQ(KQ_BSAC_decoder_reset(d.h), KQ_BSAC_OK);
    // Nothing is pending: the call takes its own data.
    const auto next = frame(2, 100);
    KQ_BSAC_InputDescriptor in2 = input(next);
    EXPECT_EQ(call(&in2, 8192, &written), KQ_BSAC_OK);
    EXPECT_EQ(written, 4096);
    EXPECT_EQ(in2.consumed, 100);
}
