// SPDX-License-Identifier: BSD-2-Clause
// Configuration bit reader: values, zeros past the end, exhaustion, bit
// counts and byte alignment, at every start alignment of the buffer.
#include <gtest/gtest.h>

#include <cstring>

#include "config/config_reader.h"

using namespace kqbsac;

// The 4 and 12 bit reads use up exactly 16 bits, and exhausted is set by taking the last bit, not
// by a later read past the end. Further reads return 0 and leave the count at 16.
TEST(ConfigReader, TwoBytesThenZerosAndExhausted) {
    const uint8_t buf[] = {0xAB, 0xCD};
    ConfigBitReader r;
    ASSERT_EQ(config_reader_init(&r, buf, 2), 0);
    EXPECT_EQ(config_read_bits(&r, 4), 0xAu);
    EXPECT_FALSE(r.exhausted);
    EXPECT_EQ(config_read_bits(&r, 12), 0xBCDu);
    EXPECT_TRUE(r.exhausted);
    EXPECT_EQ(config_read_bits(&r, 32), 0u);
    EXPECT_EQ(config_read_bit(&r), 0u);
    EXPECT_EQ(config_bits_consumed(&r), 16u);
}

TEST(ConfigReader, TenBytesInFiveBitStepsAtEveryAlignment) {
    const uint8_t data[10] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x0F, 0xE1};
    // The 80 bits as 16 five-bit values, worked out by hand:
    // 00010 01000 11010 00101 01100 11110 00100 11010
    // 10111 10011 01111 01111 00000 00011 11111 00001
    const uint32_t expect[16] = {0x02, 0x08, 0x1A, 0x05, 0x0C, 0x1E, 0x04, 0x1A,
                                 0x17, 0x13, 0x0F, 0x0F, 0x00, 0x03, 0x1F, 0x01};
    alignas(8) uint8_t storage[24];
    // Storage is aligned to 8, so offset is the true misalignment of the data. Five-bit steps
    // cross byte borders: the second value joins the last three bits of 0x12 (010) with the first
    // two of 0x34 (00), giving 01000.
    for (int offset = 0; offset < 4; ++offset) {
        SCOPED_TRACE(offset);
        std::memset(storage, 0xFF, sizeof storage);  // bytes around the buffer are not zero
        std::memcpy(storage + offset, data, sizeof data);
        ConfigBitReader r;
        ASSERT_EQ(config_reader_init(&r, storage + offset, sizeof data), 0);
        for (uint32_t v : expect) EXPECT_EQ(config_read_bits(&r, 5), v);
        EXPECT_EQ(config_bits_consumed(&r), 80u);
        EXPECT_TRUE(r.exhausted);
        // The neighbouring bytes are 0xFF, so a reader that ran past the end would return ones
        // here.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(config_read_bits(&r, 5), 0u);
        EXPECT_EQ(config_bits_consumed(&r), 80u);
    }
}

TEST(ConfigReader, ReadAcrossTheEndIsPaddedWithZeros) {
    const uint8_t buf[] = {0x00, 0x00, 0x00, 0x00, 0x00, 0xA5};
    ConfigBitReader r;
    ASSERT_EQ(config_reader_init(&r, buf, sizeof buf), 0);
    config_skip_bits(&r, 40);
    // Only the 8 bits of 0xA5 remain; they become the top of the 20-bit result, followed by 12
    // zeros. The count stops at 48, not 60.
    EXPECT_EQ(config_read_bits(&r, 20), 0xA5u << 12);
    EXPECT_EQ(config_bits_consumed(&r), 48u);
}

TEST(ConfigReader, BitsConsumedAndByteAlign) {
    const uint8_t buf[] = {0xFF, 0xFF, 0xFF, 0xFF};
    ConfigBitReader r;
    ASSERT_EQ(config_reader_init(&r, buf, 4), 0);
    EXPECT_EQ(config_bits_consumed(&r), 0u);
    EXPECT_EQ(config_byte_align(&r), 0);
    EXPECT_EQ(config_read_bits(&r, 13), 0x1FFFu);
    EXPECT_EQ(config_bits_consumed(&r), 13u);
    // The return value is the number of bits skipped: from 13 to the next byte border at 16 is 3.
    // On a border, including the very start, it is 0 and nothing moves.
    EXPECT_EQ(config_byte_align(&r), 3);
    EXPECT_EQ(config_bits_consumed(&r), 16u);
    EXPECT_EQ(config_byte_align(&r), 0);
    EXPECT_FALSE(r.exhausted);
    EXPECT_EQ(config_read_bits(&r, 16), 0xFFFFu);
    EXPECT_EQ(config_bits_consumed(&r), 32u);
    EXPECT_TRUE(r.exhausted);
}

// Reads of 0 and 33 bits must leave the position alone, or the 32-bit read after them would not
// see both end bits of the first word. The single bits then come from 0xC0, highest first: 1, 1,
// 0.
TEST(ConfigReader, FullWordsAndEmptyReads) {
    const uint8_t buf[] = {0x80, 0x00, 0x00, 0x01, 0xC0};
    ConfigBitReader r;
    ASSERT_EQ(config_reader_init(&r, buf, sizeof buf), 0);
    EXPECT_EQ(config_read_bits(&r, 0), 0u);
    EXPECT_EQ(config_read_bits(&r, 33), 0u);  // out of range: reads nothing
    EXPECT_EQ(config_bits_consumed(&r), 0u);
    EXPECT_EQ(config_read_bits(&r, 32), 0x80000001u);
    EXPECT_EQ(config_read_bit(&r), 1u);
    EXPECT_EQ(config_read_bit(&r), 1u);
    EXPECT_EQ(config_read_bit(&r), 0u);
}

// A null reader, a null buffer and a zero size are each refused with -1.
TEST(ConfigReader, InitRefusesMissingInput) {
    const uint8_t buf[] = {1};
    ConfigBitReader r;
    EXPECT_EQ(config_reader_init(nullptr, buf, 1), -1);
    EXPECT_EQ(config_reader_init(&r, nullptr, 1), -1);
    EXPECT_EQ(config_reader_init(&r, buf, 0), -1);
}
