// SPDX-License-Identifier: BSD-2-Clause
// Opening, describing and closing a decoder: argument checks, the order of
// the refusals, the stream information and the configuration record, and
// that a failed open leaves nothing allocated behind.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "../support/decoder_fixture.h"
#include "api/instance.h"
#include "common/alloc.h"
#include "config/stream_config.h"
#include "kqbsac.h"

using kqtest::bsac_asc;
using kqtest::bsac_asc_pce;
using kqtest::Decoder;

namespace {
// The tests build configuration bytes, pass them to KQ_BSAC_decoder_open as an array of
// descriptors and compare the result code, the handle and the allocation counter. A refusal must
// leave the handle null, and a successful open holds the parsed configuration but no decoding
// buffers. Tests that need odd descriptors or a forced allocation failure call the C function
// directly, the others go through the Decoder helper. After that the first stream's description is
// read back, and the memory layout of the public records is pinned.
constexpr int kIdx44100 = 4, kIdx48000 = 3, kIdx8000 = 11;
}

// Each case spoils one argument and keeps the others valid, so the refusal can be tied to that
// argument. The array really holds 51 descriptors, so only the count itself can be the reason for
// refusing 51.
TEST(Open, ArgumentErrorsAllocateNothing) {
    const auto asc = bsac_asc(kIdx44100, 2);
    std::vector<KQ_BSAC_ConfigDescriptor> many(51,
                                               {asc.data(), static_cast<int32_t>(asc.size()), 0});
    KQ_BSAC_Handle h = nullptr;
    struct Case {
        KQ_BSAC_Handle *out;
        const KQ_BSAC_ConfigDescriptor *d;
        int32_t n;
    };
    const Case cases[] = {
        {nullptr, many.data(), 1}, {&h, nullptr, 1},      {&h, many.data(), 0},
        {&h, many.data(), -1},     {&h, many.data(), 51},
    };
    for (const Case &c : cases) {
        // Read afresh for each case: an equal count afterwards shows that the arguments were
        // checked before any memory was requested.
        const long before = kqbsac::mem_allocation_count();
        EXPECT_EQ(KQ_BSAC_decoder_open(c.out, c.d, c.n), KQ_BSAC_ERR_ARG);
        EXPECT_EQ(kqbsac::mem_allocation_count(), before);
        EXPECT_EQ(h, nullptr);
    }
    // 50 is the largest count accepted, and each descriptor becomes a stream. The handle is a
    // plain pointer here, so the test closes it itself.
    ASSERT_EQ(KQ_BSAC_decoder_open(&h, many.data(), 50), KQ_BSAC_OK);
    EXPECT_EQ(h->stream_count, 50);
    EXPECT_EQ(KQ_BSAC_decoder_close(h), KQ_BSAC_OK);
}

TEST(Open, RefusalsAndTheirOrder) {
    const auto good = bsac_asc(kIdx44100, 2);
    const auto aac = bsac_asc(kIdx44100, 2, 2);          // AAC LC parses but is not BSAC
    // In bits 10110 1101 0010 000: object type 22, rate index 13, channel configuration 2. Index
    // 13 is reserved, so parsing itself fails.
    const std::vector<uint8_t> bad_rate = {0xB6, 0x90};  // rate index 13
    kqtest::BitBuilder frames960;
    // The single 1 bit after the channel configuration is the frame length flag, which selects 960
    // samples instead of 1024.
    frames960.put(22, 5).put(kIdx44100, 4).put(2, 4).put(1, 1).put(0, 4);
    struct Case {
        const char *name;
        std::vector<std::vector<uint8_t>> ascs;
        int32_t result;
    };
    // The pairs fix the order: all streams are parsed before the type of the first is checked, so
    // {aac, bad_rate} gives ERR_CONFIG and not ERR_OBJECT_TYPE. Type, rate and channel limits then
    // apply to the first stream alone, which is why a 96000 Hz second stream with six channels
    // passes.
    const std::vector<Case> cases = {
        {"second stream of another type", {good, aac}, KQ_BSAC_OK},
        {"first stream not BSAC", {aac, good}, KQ_BSAC_ERR_OBJECT_TYPE},
        {"a parse failure wins over the type check", {aac, bad_rate}, KQ_BSAC_ERR_CONFIG},
        {"960-sample frames", {frames960.align().bytes}, KQ_BSAC_ERR_CONFIG},
        {"88200 Hz has no band tables", {{0xB0, 0x90}}, KQ_BSAC_ERR_CONFIG},
        {"96000 Hz", {bsac_asc(0, 1)}, KQ_BSAC_ERR_CONFIG},
        {"64000 Hz", {bsac_asc(2, 1)}, KQ_BSAC_ERR_CONFIG},
        {"8000 Hz", {bsac_asc(kIdx8000, 1)}, KQ_BSAC_OK},
        {"three channels", {bsac_asc(kIdx48000, 3)}, KQ_BSAC_ERR_CONFIG},
        {"5.1 channels", {bsac_asc(kIdx48000, 6)}, KQ_BSAC_ERR_CONFIG},
        {"program config of two channels", {bsac_asc_pce(kIdx48000, 0, 1, 0)}, KQ_BSAC_OK},
        {"program config of three channels",
         {bsac_asc_pce(kIdx48000, 0, 1, 1)},
         KQ_BSAC_ERR_CONFIG},
        {"program config of no channels", {bsac_asc_pce(kIdx48000, 0, 0, 0)}, KQ_BSAC_ERR_CONFIG},
        {"only the first stream is limited", {good, bsac_asc(0, 6)}, KQ_BSAC_OK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Decoder d;
        EXPECT_EQ(d.open(c.ascs), c.result);
        // The handle must be set exactly when the open succeeds, so a refused open leaves nothing
        // to close.
        EXPECT_EQ(d.h != nullptr, c.result == KQ_BSAC_OK);
    }
}

TEST(Open, ExplicitFrequencyMustBeATableRate) {
    auto explicit_rate = [](int hz) {
        kqtest::BitBuilder b;
        // Rate index 15 is the escape: the frequency follows in 24 bits. The fields add up to 5 +
        // 4 + 24 + 4 + 5 = 42 bits, which align pads to 6 bytes.
        b.put(22, 5).put(15, 4).put(hz, 24).put(1, 4).put(0, 5);
        return b.align().bytes;
    };
    Decoder ok, refused;
    EXPECT_EQ(ok.open({explicit_rate(22050)}), KQ_BSAC_OK);
    // 22000 is close to the table rate 22050 but is not rounded to it.
    EXPECT_EQ(refused.open({explicit_rate(22000)}), KQ_BSAC_ERR_CONFIG);
}

TEST(Open, DescriptorWithoutData) {
    const auto good = bsac_asc(kIdx44100, 2);
    // The array and the count are valid here, so an unusable entry is a configuration error and
    // not ERR_ARG. It is refused in either position, whether its pointer is null or its length is
    // 0 or negative.
    const KQ_BSAC_ConfigDescriptor cases[][2] = {
        {{good.data(), 2, 0}, {nullptr, 2, 0}},
        {{good.data(), 2, 0}, {good.data(), 0, 0}},
        {{good.data(), -1, 0}, {good.data(), 2, 0}},
    };
    for (const auto &pair : cases) {
        KQ_BSAC_Handle h = nullptr;
        EXPECT_EQ(KQ_BSAC_decoder_open(&h, pair, 2), KQ_BSAC_ERR_CONFIG);
        EXPECT_EQ(h, nullptr);
    }
}

TEST(Open, AllocationFailuresReleaseEverything) {
    const auto asc = bsac_asc(kIdx44100, 2);
    const KQ_BSAC_ConfigDescriptor d[3] = {
        {asc.data(), 2, 0}, {asc.data(), 2, 0}, {asc.data(), 2, 0}};
    // The instance, then one record per stream.
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        KQ_BSAC_Handle h = nullptr;
        kqbsac::mem_fail_nth_allocation(n);
        EXPECT_EQ(KQ_BSAC_decoder_open(&h, d, 3), KQ_BSAC_ERR_MEMORY);
        EXPECT_EQ(h, nullptr);
    }
    // Three streams take 1 + 3 = 4 allocations, so a failure set for the fifth is not reached and
    // the open succeeds. The 0 below clears the setting before later allocations can meet it.
    kqbsac::mem_fail_nth_allocation(5);
    KQ_BSAC_Handle h = nullptr;
    EXPECT_EQ(KQ_BSAC_decoder_open(&h, d, 3), KQ_BSAC_OK);
    kqbsac::mem_fail_nth_allocation(0);
    KQ_BSAC_decoder_close(h);
}

TEST(Open, OpensWithoutDecodingState) {
    Decoder d;
    ASSERT_EQ(d.open({bsac_asc_pce(kIdx48000, 0, 1, 0)}), KQ_BSAC_OK);
    EXPECT_EQ(d.h->channels, 2);  // from the program configuration
    // Buffers stay null until the decoding state is set up, so code that runs on a merely opened
    // handle must expect null pointers here.
    EXPECT_EQ(d.h->initialized, 0);
    EXPECT_EQ(d.h->staging.buf, nullptr);
    EXPECT_EQ(d.h->state.pcm[0], nullptr);
    EXPECT_EQ(d.h->state.overlap[0], nullptr);
}

TEST(GetInfo, StreamInformationAndRecord) {
    const auto asc = bsac_asc(kIdx44100, 2);
    Decoder d;
    // The second stream differs in rate and channels, so values taken from the wrong stream would
    // show.
    ASSERT_EQ(d.open({asc, bsac_asc(kIdx8000, 1)}), KQ_BSAC_OK);

    KQ_BSAC_StreamInfo info{};
    ASSERT_EQ(KQ_BSAC_decoder_get_info(d.h, &info, KQ_BSAC_INFO_STREAM), KQ_BSAC_OK);
    EXPECT_EQ(info.object_type, 22);
    EXPECT_EQ(info.sampling_rate, 44100);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.bits_per_sample, 16);

    // The first stream's record, byte for byte, and nothing past it.
    uint8_t out[KQ_BSAC_CONFIG_RECORD_SIZE + 8];
    // The fill pattern makes a write past the record visible: the 8 extra bytes must still hold
    // 0xA5 afterwards.
    std::memset(out, 0xA5, sizeof out);
    ASSERT_EQ(KQ_BSAC_decoder_get_info(d.h, out, KQ_BSAC_INFO_CONFIG), KQ_BSAC_OK);
    kqbsac::StreamConfig expect;
    ASSERT_EQ(kqbsac::parse_audio_specific_config(asc.data(), 2, &expect), kqbsac::Status::kOk);
    EXPECT_EQ(std::memcmp(out, &expect, KQ_BSAC_CONFIG_RECORD_SIZE), 0);
    for (std::size_t i = KQ_BSAC_CONFIG_RECORD_SIZE; i < sizeof out; ++i) EXPECT_EQ(out[i], 0xA5);

    // An unknown id is ERR_ARG here, while KQ_BSAC_decoder_set_config has ERR_CONFIG_ID for it.
    EXPECT_EQ(KQ_BSAC_decoder_get_info(d.h, &info, 2), KQ_BSAC_ERR_ARG);
    EXPECT_EQ(KQ_BSAC_decoder_get_info(d.h, &info, -1), KQ_BSAC_ERR_ARG);
    EXPECT_EQ(KQ_BSAC_decoder_get_info(d.h, nullptr, KQ_BSAC_INFO_STREAM), KQ_BSAC_ERR_ARG);
    EXPECT_EQ(KQ_BSAC_decoder_get_info(nullptr, &info, KQ_BSAC_INFO_STREAM), KQ_BSAC_ERR_ARG);
    EXPECT_EQ(d.h->initialized, 0);  // neither id needs the decoding state
}

TEST(Close, NullHandle) { EXPECT_EQ(KQ_BSAC_decoder_close(nullptr), KQ_BSAC_ERR_ARG); }

// The caller records have their members in order at natural alignment.
TEST(PublicRecords, Layout) {
    // With 8-byte pointers, length lies at 8 and reserved at 12. Callers fill these records
    // themselves, so moving a member would break programs already built.
    EXPECT_EQ(offsetof(KQ_BSAC_ConfigDescriptor, length), sizeof(void *));
    EXPECT_EQ(offsetof(KQ_BSAC_ConfigDescriptor, reserved), sizeof(void *) + 4);
    EXPECT_EQ(sizeof(KQ_BSAC_StreamInfo), 16u);
    EXPECT_EQ(offsetof(KQ_BSAC_StreamInfo, bits_per_sample), 12u);
    EXPECT_EQ(sizeof(KQ_BSAC_RateConfig), 8u);
    EXPECT_EQ(offsetof(KQ_BSAC_RateConfig, target_rate), 4u);
    // A 4-byte member comes first, so data starts at the next pointer boundary: offset 8 with
    // 8-byte pointers, then length at 16 and consumed at 20.
    EXPECT_EQ(offsetof(KQ_BSAC_InputDescriptor, data), alignof(void *));
    EXPECT_EQ(offsetof(KQ_BSAC_InputDescriptor, length), alignof(void *) + sizeof(void *));
    EXPECT_EQ(offsetof(KQ_BSAC_InputDescriptor, consumed),
              offsetof(KQ_BSAC_InputDescriptor, length) + 4);
    EXPECT_EQ(offsetof(KQ_BSAC_OutputDescriptor, capacity), sizeof(void *));
    EXPECT_EQ(offsetof(KQ_BSAC_OutputDescriptor, written), sizeof(void *) + 4);
}
