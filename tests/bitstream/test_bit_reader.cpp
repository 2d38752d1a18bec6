// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bitstream/bit_reader.h"
#include "bitstream/bit_writer.h"

namespace kqbsac {
namespace {

// Copies bytes to a buffer at a chosen address offset modulo 8, so every
// test below runs at each start alignment.
struct Placed {
    alignas(16) uint8_t storage[128];
    // The caller keeps misalign + bytes.size() within the 128 bytes; the largest use here is 3 +
    // 16. The returned pointer lies inside this object, so it is valid only as long as the Placed
    // lives.
    const uint8_t *at(int misalign, const std::vector<uint8_t> &bytes) {
        std::memcpy(storage + misalign, bytes.data(), bytes.size());
        return storage + misalign;
    }
};

TEST(BitReader, ThreeByteFrameReadsFieldsThenZeros) {
    for (int a = 0; a < 4; ++a) {
        Placed p;
        BitReader r;
        ASSERT_EQ(bit_reader_init(&r, p.at(a, {0xAB, 0xCD, 0xEF}), 3), 0);
        // AB CD EF is 10101011 11001101 11101111: the first 11 bits, 10101011110, are 0x55E and
        // the other 13, 0110111101111, are 0xDEF.
        EXPECT_EQ(read_bits(r, 11), 0x55Eu);
        EXPECT_EQ(read_bits(r, 13), 0xDEFu);
        EXPECT_EQ(read_bits(r, 8), 0u);
        // The 8 zero bits read past the end are not counted: the position stops at the 24 real
        // bits.
        EXPECT_EQ(bits_consumed(r), 24u);
    }
}

TEST(BitReader, SpansWordsAndStaysZeroPastTheEnd) {
    std::vector<uint8_t> bytes = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x0F, 0xF1};
    for (int a = 0; a < 4; ++a) {
        Placed p;
        BitReader r;
        ASSERT_EQ(bit_reader_init(&r, p.at(a, bytes), bytes.size()), 0);
        EXPECT_EQ(read_bits(r, 4), 0x1u);
        // Starting at bit 4, both 32-bit reads are off byte alignment and cross a 32-bit boundary
        // of the data. The widths 4 + 32 + 32 + 12 use up exactly the 80 bits.
        EXPECT_EQ(read_bits(r, 32), 0x23456789u);
        EXPECT_EQ(read_bits(r, 32), 0xABCDEF00u);
        EXPECT_EQ(read_bits(r, 12), 0xFF1u);
        EXPECT_EQ(bits_consumed(r), 80u);
        for (int i = 0; i < 100; ++i) EXPECT_EQ(read_bit(r), 0u);
        EXPECT_EQ(bits_consumed(r), 80u);
    }
}

TEST(BitReader, SeekSkipAndZeroWidthRead) {
    std::vector<uint8_t> bytes(16);
    for (int i = 0; i < 16; ++i) bytes[i] = static_cast<uint8_t>(0x11 * i + 7);
    for (int a = 0; a < 4; ++a) {
        Placed p;
        BitReader r;
        ASSERT_EQ(bit_reader_init(&r, p.at(a, bytes), bytes.size()), 0);
        seek_bits(r, 13);
        // bits 13..15 of the stream are the low three bits of byte 1.
        EXPECT_EQ(read_bits(r, 3), static_cast<uint32_t>(bytes[1] & 7));
        // A zero-width read must return 0 and leave the position at 13 + 3 = 16.
        EXPECT_EQ(read_bits(r, 0), 0u);
        EXPECT_EQ(bits_consumed(r), 16u);
        skip_bits(r, 70);
        EXPECT_EQ(bits_consumed(r), 86u);
        // Bit 86 is bit 6 of byte 10 (10 * 8 + 6), so the next two bits are that byte's lowest
        // two.
        EXPECT_EQ(read_bits(r, 2), static_cast<uint32_t>(bytes[10] & 3));
        // 128 is the exact end of the 16 bytes: seeking there is allowed, and reads from there
        // give zeros without moving on.
        seek_bits(r, 128);
        EXPECT_EQ(read_bits(r, 32), 0u);
        EXPECT_EQ(bits_consumed(r), 128u);
    }
}

TEST(BitReader, RefusesEmptyData) {
    BitReader r;
    uint8_t b = 0;
    EXPECT_EQ(bit_reader_init(&r, &b, 0), -1);
    EXPECT_EQ(bit_reader_init(&r, nullptr, 4), -1);
    EXPECT_EQ(bit_reader_init(nullptr, &b, 1), -1);
}

TEST(BitWriter, PacksFieldsAtAnyAlignment) {
    BitWriter w;
    ASSERT_EQ(bit_writer_open(&w, 16), 0);
    bit_writer_put_bits(&w, 5, 3);
    bit_writer_put_bits(&w, 0x1F, 5);
    // 101 followed by 11111 fills one byte, which reaches the buffer without a call to finish.
    EXPECT_EQ(w.buf[0], 0xBF);
    EXPECT_EQ(bits_written(&w), 8);

    bit_writer_reset(&w, 0);
    bit_writer_put_bits(&w, 5, 3);
    bit_writer_put_bits(&w, 0xABC, 12);
    // 101 and 1010 1011 1100 join to 10110101 0111100. The first byte is stored; the other seven
    // bits wait left-aligned in pending as 0x78, with one bit free.
    EXPECT_EQ(w.buf[0], 0xB5);
    EXPECT_EQ(w.pending, 0x78u);
    EXPECT_EQ(w.free_bits, 1);
    int32_t bits = 0, again = 0;
    bit_writer_finish(&w, &bits);
    EXPECT_EQ(bits, 15);
    EXPECT_EQ(w.buf[1], 0x78);
    int32_t end = w.end;
    // A second finish must change nothing: same bit count and same end, so no further padding
    // byte.
    bit_writer_finish(&w, &again);
    EXPECT_EQ(again, bits);
    EXPECT_EQ(w.end, end);

    bit_writer_reset(&w, 0);
    for (int i = 0; i < 8; ++i) bit_writer_put_small(&w, 1, 1);
    EXPECT_EQ(w.buf[0], 0xFF);
    // Eight free bits mean that the full byte has been stored and the pending one is empty again.
    EXPECT_EQ(w.free_bits, 8);
    bit_writer_close(&w);
}

TEST(BitWriter, ReserveDoublesOnceAndRefusesAbove8192) {
    BitWriter w;
    ASSERT_EQ(bit_writer_open(&w, 2048), 0);
    std::vector<uint8_t> fill(2040, 0x5A);
    ASSERT_EQ(bit_writer_append(&w, fill.data(), 2040), 0);
    // 2040 + 16 = 2056 exceeds 2048, so the buffer doubles to 4096; the position and the bytes
    // already written must survive the growth.
    ASSERT_EQ(bit_writer_reserve(&w, 16), 0);
    EXPECT_EQ(w.capacity, 4096);
    EXPECT_EQ(w.pos, 2040);
    EXPECT_EQ(w.buf[2039], 0x5A);
    // Null data is refused when there are bytes to copy, but an append of zero bytes succeeds.
    EXPECT_EQ(bit_writer_append(&w, nullptr, 1), -1);
    EXPECT_EQ(bit_writer_append(&w, nullptr, 0), 0);
    bit_writer_close(&w);

    ASSERT_EQ(bit_writer_open(&w, 16384), 0);
    // Setting the position directly stands for 16380 written bytes. 16380 + 16 exceeds 16384, and
    // a buffer of that size is not doubled again: the call fails, failed is set and the capacity
    // stays.
    w.pos = 16380;
    EXPECT_EQ(bit_writer_reserve(&w, 16), -1);
    EXPECT_TRUE(w.failed);
    EXPECT_EQ(w.capacity, 16384);
    bit_writer_close(&w);
}

TEST(BitWriter, WrittenBitsReadBack) {
    BitWriter w;
    ASSERT_EQ(bit_writer_open(&w, 64), 0);
    bit_writer_reset(&w, 2);  // two leading bytes never written
    bit_writer_put_bits(&w, 0x3, 2);
    bit_writer_put_bits(&w, 0xDEADBEEF, 32);
    bit_writer_put_small(&w, 0x5, 3);
    int32_t bits = 0;
    bit_writer_finish(&w, &bits);
    // The count includes the two skipped bytes: 16 + (2 + 32 + 3) = 53 bits.
    EXPECT_EQ(bits, 16 + 37);
    BitReader r;
    ASSERT_EQ(bit_reader_init(&r, w.buf, static_cast<std::size_t>(w.end)), 0);
    // The first two bytes hold no defined data, so reading starts behind them.
    seek_bits(r, 16);
    EXPECT_EQ(read_bits(r, 2), 3u);
    EXPECT_EQ(read_bits(r, 32), 0xDEADBEEFu);
    EXPECT_EQ(read_bits(r, 3), 5u);
    // The 53 bits leave three bits of the seventh byte, which read as zeros.
    EXPECT_EQ(read_bits(r, 3), 0u);
    bit_writer_close(&w);
}

// A 32-bit field written whole lands in the same bits as written in bytes,
// at every alignment of the pending byte, and writing goes on after it.
TEST(BitWriter, Put32MatchesBytesAtEveryAlignment) {
    for (int lead = 0; lead < 8; ++lead) {
        for (uint32_t v : {0u, 0xFFFFFFFFu, 0x80000001u, 0xDEADBEEFu}) {
            BitWriter whole, bytes;
            ASSERT_EQ(bit_writer_open(&whole, 16), 0);
            ASSERT_EQ(bit_writer_open(&bytes, 16), 0);
            // Both writers get the same lead bits, the top ones of 0x5A: for lead 3, 0x5A >> 5 =
            // 2, written as 010.
            for (BitWriter *w : {&whole, &bytes})
                if (lead > 0) bit_writer_put_small(w, 0x5A >> (8 - lead), lead);
            bit_writer_put32(&whole, v);
            // Most significant byte first, the order in which put32 must lay down the field.
            for (int b = 24; b >= 0; b -= 8) bit_writer_put8(&bytes, (v >> b) & 0xFF);
            for (BitWriter *w : {&whole, &bytes}) {
                // These three bits show that put32 left the pending byte and its free bit count
                // right for the next write.
                bit_writer_put_small(w, 0x3, 3);
                bit_writer_finish(w, nullptr);
            }
            // Equal ends are required first, since the comparison below reads whole.end bytes from
            // both buffers.
            ASSERT_EQ(whole.end, bytes.end) << lead;
            EXPECT_EQ(std::memcmp(whole.buf, bytes.buf, static_cast<std::size_t>(whole.end)), 0)
                << "lead " << lead << " value " << v;
            // lead + 32 + 3 bits: the padding that finish adds is not counted.
            EXPECT_EQ(bits_written(&whole), lead + 35);
            bit_writer_close(&whole);
            bit_writer_close(&bytes);
        }
    }
}

}  // namespace
}  // namespace kqbsac
