// SPDX-License-Identifier: BSD-2-Clause
// The concealment filler that bsacdec and the player plugins share: it
// joins the last good sample without a step, is never louder than the
// frame it comes from, fades to silence, and a second filler in a row is
// silent.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "common/conceal.h"

namespace {

constexpr int kN = KQ_BSAC_FRAME_SAMPLES;

struct Signal {
    const char *name;
    int channels;
    int16_t (*sample)(int i, int c);
};

int16_t loud_sine(int i, int c) {
    return static_cast<int16_t>(std::lrint(32767.0 * std::sin(0.05 * i + c)));
}
int16_t extremes(int i, int c) { return (i + c) % 2 ? INT16_MIN : INT16_MAX; }
int16_t ramp(int i, int c) { return static_cast<int16_t>(c ? -i * 31 : i * 29); }

TEST(Conceal, FillerJoinsFadesAndIsNeverLouder) {
    const Signal signals[] = {
        {"mono sine", 1, loud_sine},    {"stereo sine", 2, loud_sine},
        {"mono extremes", 1, extremes}, {"stereo extremes", 2, extremes},
        {"stereo ramps", 2, ramp},
    };
    for (const Signal &s : signals) {
        SCOPED_TRACE(s.name);
        const int ch = s.channels;
        std::vector<int16_t> last(static_cast<size_t>(kN * ch));
        for (int i = 0; i < kN; ++i)
            for (int c = 0; c < ch; ++c) last[static_cast<size_t>(i * ch + c)] = s.sample(i, c);
        std::vector<int16_t> out(last.size(), 12345);
        kq_conceal_frame(out.data(), last.data(), ch);
        for (int c = 0; c < ch; ++c) {
            // The first filler sample is the last good one: no step.
            EXPECT_EQ(out[static_cast<size_t>(c)], last[static_cast<size_t>((kN - 1) * ch + c)]);
            for (int i = 0; i < kN; ++i) {
                const int got = out[static_cast<size_t>(i * ch + c)];
                const int mirrored = last[static_cast<size_t>((kN - 1 - i) * ch + c)];
                ASSERT_LE(std::abs(got), std::abs(mirrored)) << "sample " << i;
                if (i >= KQ_CONCEAL_FADE) {
                    ASSERT_EQ(got, 0) << "sample " << i;
                }
            }
        }
        // Made from the first filler, the second is silent.
        std::vector<int16_t> second(out.size(), 1);
        kq_conceal_frame(second.data(), out.data(), ch);
        EXPECT_EQ(second, std::vector<int16_t>(out.size(), 0));
        // In place, the same as into another buffer.
        std::vector<int16_t> in_place = last;
        kq_conceal_frame(in_place.data(), in_place.data(), ch);
        EXPECT_EQ(in_place, out);
    }
}

TEST(Conceal, WithoutAFrameBeforeItIsSilence) {
    std::vector<int16_t> out(2 * kN, 7);
    kq_conceal_frame(out.data(), nullptr, 2);
    EXPECT_EQ(out, std::vector<int16_t>(2 * kN, 0));
}

}  // namespace
