// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include "writer/asc_writer.h"

namespace kqbsac::writer {
namespace {

TEST(AscWriter, MatchesConfigurationsOfSeparatelyWrittenStreams) {
    // The configurations of the conformance streams (written by another encoder).
    struct Case {
        int32_t rate, channels;
        const char *hex;
    } cases[] = {
        {48000, 1, "b18800"}, {44100, 2, "b21000"}, {32000, 2, "b29000"},
        {22050, 1, "b38800"}, {16000, 2, "b41000"}, {8000, 1, "b58800"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(to_hex(make_audio_specific_config(c.rate, c.channels)), c.hex) << c.rate;
}

TEST(AscWriter, ExtensionFieldsAndRefusals) {
    // 22 | 3 | 1 | 0 0 1 | numOfSubFrame 5 | layer_length 0x155 | 0 | epConfig 00.
    EXPECT_EQ(to_hex(make_audio_specific_config(48000, 1, 1, 5, 0x155)), "b189295500");
    // A refusal shows only as an empty result; 8000 Hz mono is accepted above, 7350 is not.
    EXPECT_TRUE(make_audio_specific_config(7350, 1).empty());
    EXPECT_TRUE(make_audio_specific_config(48000, 3).empty());
}

}  // namespace
}  // namespace kqbsac::writer
