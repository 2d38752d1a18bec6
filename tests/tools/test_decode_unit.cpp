// SPDX-License-Identifier: BSD-2-Clause
// The object type of a configuration, as the plugins check it: with the
// escape above 30, and configurations too short to tell.
#include <gtest/gtest.h>

#include <vector>

#include "common/decode_unit.h"

namespace {

TEST(DecodeUnit, ObjectTypeOfAConfiguration) {
    struct Case {
        std::vector<uint8_t> asc;
        int type;
    } cases[] = {
        {{0xB1, 0x90}, 22},  // ER BSAC, 48 kHz stereo
        {{0x12, 0x10}, 2},   // AAC LC
        {{0xF8, 0x40}, 34},  // escape: 32 + 2
        {{0xFF, 0xE0}, 95},  // the largest escaped type: 32 + 63
        {{0xF8}, -1},        // escape without its second byte
        {{}, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kq_asc_object_type(c.asc.data(), c.asc.size()), c.type) << int(c.asc.size());
}

}  // namespace
