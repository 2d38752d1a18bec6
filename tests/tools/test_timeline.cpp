// SPDX-License-Identifier: BSD-2-Clause
// bsacdec's output time line: the front drop and the length limit cut
// exactly, across frames and across pieces of PCM, and move on by the
// frames a unit gives beyond its container's time. (Concealed slots come
// to it as PCM from the host loop, tests/tools/test_host_loop.cpp.)
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bsacdec/timeline.h"

namespace kqbsac::bsacdec {
namespace {

// Sample i of channel c of a test signal: never 0, so a filler and silence
// are told apart from it.
int16_t sig(int64_t i, int c) { return static_cast<int16_t>(1 + (i * 7 + c * 3) % 20000); }

struct Line {
    Timeline t;
    std::vector<int16_t> out;
    int64_t fed = 0;  // samples per channel of the signal fed so far
    explicit Line(int channels) {
        timeline_start(t, channels, [this](const uint8_t *d, size_t n) {
            const size_t old = out.size();
            out.resize(old + n / 2);
            std::memcpy(out.data() + old, d, n);
            return true;
        });
    }
    // Feeds `frames` frames of the signal in pieces of `piece` samples,
    // through `write` (else straight onto the line).
    void feed(int frames, int piece, const PcmWriter *write = nullptr) {
        const int ch = t.channels;
        std::vector<int16_t> pcm;
        for (int64_t i = 0; i < int64_t{frames} * 1024; ++i)
            for (int c = 0; c < ch; ++c) pcm.push_back(sig(fed + i, c));
        fed += int64_t{frames} * 1024;
        for (size_t at = 0; at < pcm.size(); at += static_cast<size_t>(piece * ch)) {
            const size_t n = std::min(pcm.size() - at, static_cast<size_t>(piece * ch));
            const auto *bytes = reinterpret_cast<const uint8_t *>(pcm.data() + at);
            ASSERT_TRUE(write != nullptr ? (*write)(bytes, n * 2) : timeline_pcm(t, bytes, n * 2));
        }
    }
};

TEST(BsacdecTimeline, DropAndLimitCutExactly) {
    const struct Case {
        int channels, piece;
        uint64_t drop;
        int64_t limit;
    } cases[] = {
        {2, 1024, 1024, 4096},  // the encoder's delay, a whole number of frames
        {2, 100, 3000, 1001},   // an edit starting inside the third frame
        {1, 333, 0, 5000},      // the limit inside the last frame
        {1, 4096, 5, -1},       // no limit
        {2, 7, 4200, 0},        // nothing kept
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.drop << " " << c.limit << " " << c.piece);
        Line l(c.channels);
        l.t.drop = c.drop;
        l.t.limit = c.limit;
        l.feed(8, c.piece);
        const int64_t kept = c.limit < 0 ? 8 * 1024 - static_cast<int64_t>(c.drop) : c.limit;
        ASSERT_EQ(l.out.size(), static_cast<size_t>(kept * c.channels));
        for (int64_t i = 0; i < kept; ++i)
            for (int ch = 0; ch < c.channels; ++ch)
                ASSERT_EQ(l.out[static_cast<size_t>(i * c.channels + ch)],
                          sig(static_cast<int64_t>(c.drop) + i, ch))
                    << "sample " << i;
        EXPECT_EQ(l.t.kept, static_cast<uint64_t>(kept));
        EXPECT_EQ(l.t.slots, 8u * 1024u);
    }
}

// A unit that gives more frames than its container's time keeps them all:
// the length limit and the unit's own end padding move on by them; a unit
// that gives fewer moves nothing.
TEST(BsacdecTimeline, FramesBeyondAUnitsTimeAreKept) {
    struct Unit {
        int time, given;  // frames: the container's, and those delivered
    };
    const struct Case {
        const char *name;
        int channels, piece;
        uint64_t drop;
        int64_t limit;
        std::vector<Unit> units;
        uint64_t last_padding;  // samples the last unit says are padding
        int64_t kept;
    } cases[] = {
        {"20 frames in the first unit",
         2,
         1024,
         0,
         6044,
         {{1, 20}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}},
         0,
         25500},
        {"3 frames in the last unit", 1, 1024, 0, 2772, {{1, 1}, {1, 1}, {1, 3}}, 0, 4820},
        {"pieces across frames", 2, 1000, 0, 2772, {{1, 1}, {1, 1}, {1, 3}}, 0, 4820},
        {"after a drop", 1, 1024, 1500, 3000, {{1, 1}, {1, 10}, {3, 3}}, 0, 12216},
        {"the last unit padded", 2, 1024, 0, -1, {{2, 2}, {1, 4}}, 200, 5944},
        {"a unit short of its time", 1, 1024, 0, 1500, {{3, 1}, {1, 1}}, 0, 1500},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Line l(c.channels);
        l.t.drop = c.drop;
        l.t.limit = c.limit;
        for (size_t u = 0; u < c.units.size(); ++u) {
            const bool padded = u + 1 == c.units.size() && c.last_padding > 0;
            if (padded)
                l.t.end_slot =
                    l.t.slots + static_cast<uint64_t>(c.units[u].time) * 1024 - c.last_padding;
            const PcmWriter write = timeline_unit_writer(l.t, c.units[u].time, padded);
            l.feed(c.units[u].given, c.piece, &write);
        }
        ASSERT_EQ(l.out.size(), static_cast<size_t>(c.kept * c.channels));
        for (int64_t i = 0; i < c.kept; ++i)
            for (int ch = 0; ch < c.channels; ++ch)
                ASSERT_EQ(l.out[static_cast<size_t>(i * c.channels + ch)],
                          sig(static_cast<int64_t>(c.drop) + i, ch))
                    << "sample " << i;
        EXPECT_EQ(l.t.kept, static_cast<uint64_t>(c.kept));
    }
}

}  // namespace
}  // namespace kqbsac::bsacdec
