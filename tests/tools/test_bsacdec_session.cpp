// SPDX-License-Identifier: BSD-2-Clause
// bsacdec's decoding loop over the library: however the frames are grouped
// into access units, the PCM is the same; frames that give no PCM are
// counted by the library's code.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bsacdec/decode_session.h"
#include "bsacdec/hex.h"
#include "bsacdec/raw_stream.h"

namespace kqbsac::bsacdec {
namespace {

struct Vector {
    std::vector<uint8_t> asc;
    std::vector<uint8_t> stream;
    std::vector<size_t> offsets;  // frame starts, then the end
};

bool load(const std::string &name, Vector &v) {
    const std::string dir = std::string(KQ_VECTOR_DIR) + "/" + name + "/";
    std::ifstream asc(dir + "asc.hex"), stream(dir + "stream.bsac", std::ios::binary);
    if (!asc || !stream) return false;
    const std::string hex((std::istreambuf_iterator<char>(asc)), std::istreambuf_iterator<char>());
    std::string error;
    if (!parse_hex_bytes(hex, v.asc, error)) return false;
    v.stream.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    for (size_t off = 0;;) {
        v.offsets.push_back(off);
        const RawFrame f = next_raw_frame(v.stream.data(), v.stream.size(), off);
        if (f.kind != RawFrameKind::frame) break;
        off += f.size;
    }
    return v.offsets.size() > 1;
}

// Decodes the stream in units of the given sizes, lost frames left out;
// returns the PCM and the session's counts.
std::vector<uint8_t> decode(const Vector &v, const std::vector<uint8_t> &stream,
                            const std::vector<size_t> &unit_sizes, FrameStats &stats) {
    DecodeSession s;
    EXPECT_EQ(session_open(s, v.asc.data(), v.asc.size(), 0), KQ_BSAC_OK);
    s.host.conceal = 0;
    std::vector<uint8_t> pcm;
    const PcmWriter write = [&](const uint8_t *d, size_t n) {
        pcm.insert(pcm.end(), d, d + n);
        return true;
    };
    size_t off = 0;
    for (size_t n : unit_sizes) {
        EXPECT_TRUE(session_decode_unit(s, stream.data() + off, n, 0, write));
        off += n;
    }
    stats = s.stats;
    session_close(s);
    return pcm;
}

// Unit sizes for groups of `group` frames.
std::vector<size_t> groups(const Vector &v, size_t group) {
    std::vector<size_t> sizes;
    const size_t frames = v.offsets.size() - 1;
    for (size_t i = 0; i < frames; i += group) {
        const size_t end = std::min(frames, i + group);
        sizes.push_back(v.offsets[end] - v.offsets[i]);
    }
    return sizes;
}

class BsacdecSession : public testing::Test {
protected:
    void SetUp() override {
        if (!load("stereo44_ms", stereo_) || !load("mono48_long_sine", mono_))
            GTEST_SKIP() << "the test vectors folder " << KQ_VECTOR_DIR
                         << " is missing or lacks stereo44_ms";
    }
    Vector stereo_, mono_;
};

TEST_F(BsacdecSession, GroupingDoesNotChangeThePcm) {
    for (const Vector *v : {&stereo_, &mono_}) {
        const size_t frames = v->offsets.size() - 1;
        const size_t frame_bytes = (v == &stereo_ ? 4u : 2u) * kFrameSamples;
        FrameStats ref_stats;
        const std::vector<uint8_t> ref = decode(*v, v->stream, groups(*v, 1), ref_stats);
        ASSERT_EQ(ref.size(), frames * frame_bytes);
        EXPECT_EQ(ref_stats.frames, frames);
        EXPECT_EQ(ref_stats.decoded, frames);
        EXPECT_EQ(ref_stats.bad, 0u);
        // The whole stream in one unit (more frames than any fixed bound),
        // and groups that leave frames waiting in the library.
        for (size_t group : {frames, size_t{5}, size_t{3}, size_t{2}}) {
            SCOPED_TRACE(testing::Message() << "group " << group);
            FrameStats st;
            EXPECT_EQ(decode(*v, v->stream, groups(*v, group), st), ref);
            EXPECT_EQ(st.decoded, frames);
            EXPECT_EQ(st.bad, 0u);
            EXPECT_EQ(st.units, (frames + group - 1) / group);
        }
    }
}

// Makes frame k of the stream fail its header: a long window with max_sfb 63,
// more bands than any sampling rate has.
std::vector<uint8_t> with_bad_header(const Vector &v, size_t k, bool stereo) {
    std::vector<uint8_t> s = v.stream;
    const size_t ws_bit = v.offsets[k] * 8 + (stereo ? 76 : 53);
    auto set_bit = [&](size_t bit, bool one) {
        const uint8_t mask = static_cast<uint8_t>(0x80 >> (bit % 8));
        s[bit / 8] = static_cast<uint8_t>(one ? s[bit / 8] | mask : s[bit / 8] & ~mask);
    };
    set_bit(ws_bit, false);  // window_sequence 0
    set_bit(ws_bit + 1, false);
    for (size_t b = 0; b < 6; ++b) set_bit(ws_bit + 3 + b, true);  // max_sfb 63
    return s;
}

TEST_F(BsacdecSession, BadFramesAreCountedByCode) {
    const Vector &v = stereo_;
    const size_t frames = v.offsets.size() - 1;
    const std::vector<uint8_t> bad = with_bad_header(v, 4, true);
    const std::vector<size_t> f = groups(v, 1);
    const size_t all = v.stream.size();

    struct Case {
        const char *name;
        std::vector<size_t> units;  // unit sizes over the damaged stream
        uint64_t bad;
        int32_t code;
        uint64_t first_bad;
    } cases[] = {
        // One frame per unit: the library names the failure.
        {"alone", f, 1, KQ_BSAC_ERR_FRAME, 4},
        // The bad frame in the middle of a unit: dropped without a code; the
        // slot after the unit's decoded frames is the one reported.
        {"in the middle",
         {v.offsets[3], v.offsets[6] - v.offsets[3], all - v.offsets[6]},
         1,
         KQ_BSAC_ERR_FRAME,
         5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FrameStats st;
        const std::vector<uint8_t> pcm = decode(v, bad, c.units, st);
        EXPECT_EQ(st.frames, frames);
        EXPECT_EQ(st.bad, c.bad);
        EXPECT_EQ(st.bad_by_code[c.code], c.bad);
        EXPECT_EQ(st.decoded, frames - c.bad);
        EXPECT_EQ(st.first_bad, c.first_bad);
        EXPECT_EQ(pcm.size(), (frames - c.bad) * 4 * kFrameSamples);
    }

    FrameStats st;
    // A unit cut in its last frame, and one whose frame says length 0.
    std::vector<uint8_t> damaged(v.stream.begin(), v.stream.begin() + v.offsets[2]);
    damaged.resize(damaged.size() - 10);  // frame 1 loses its last 10 bytes
    const size_t cut_unit = damaged.size();
    damaged.insert(damaged.end(), {0x00, 0x00, 0x12, 0x34});
    decode(v, damaged, {cut_unit, 4}, st);
    EXPECT_EQ(st.frames, 3u);
    EXPECT_EQ(st.decoded, 1u);
    EXPECT_EQ(st.bad_by_code[KQ_BSAC_ERR_INCOMPLETE], 1u);
    EXPECT_EQ(st.bad_by_code[KQ_BSAC_ERR_INIT], 1u);
    EXPECT_EQ(bad_frame_report(st),
              "2 of 3 frames could not be decoded and were left out (first: frame 2; "
              "1 KQ_BSAC_ERR_INIT, 1 KQ_BSAC_ERR_INCOMPLETE)");

    // A unit larger than the library takes in one call.
    std::vector<uint8_t> big;
    while (big.size() <= kMaxAccessUnit) big.insert(big.end(), v.stream.begin(), v.stream.end());
    decode(v, big, {big.size()}, st);
    EXPECT_EQ(st.decoded, 0u);
    EXPECT_EQ(st.bad, st.frames);
    EXPECT_EQ(st.bad_by_code[KQ_BSAC_ERR_MEMORY], st.frames);
}

TEST(BsacdecSessionOpen, RefusedConfigurations) {
    struct Case {
        std::vector<uint8_t> asc;
        int target_rate;
        int32_t code;
    } cases[] = {
        {{0x12, 0x10}, 0, KQ_BSAC_ERR_OBJECT_TYPE},  // AAC LC
        {{0xB6, 0x80}, 0, KQ_BSAC_ERR_CONFIG},       // reserved sampling-rate index 13
        {{}, 0, KQ_BSAC_ERR_CONFIG},
        {{0xB2, 0x10}, 0, KQ_BSAC_OK},
        {{0xB2, 0x10}, 24, KQ_BSAC_OK},
    };
    for (const Case &c : cases) {
        DecodeSession s;
        EXPECT_EQ(session_open(s, c.asc.data(), c.asc.size(), c.target_rate), c.code);
        EXPECT_EQ(s.handle != nullptr, c.code == KQ_BSAC_OK);
        if (c.code == KQ_BSAC_OK) {
            EXPECT_EQ(s.info.sampling_rate, 44100);
            EXPECT_EQ(s.info.channels, 2);
        }
        session_close(s);
    }
}

}  // namespace
}  // namespace kqbsac::bsacdec
