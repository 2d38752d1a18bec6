// SPDX-License-Identifier: BSD-2-Clause
// Bit writer: appends bytes and bit fields, most significant bit first, to a
// buffer that it owns and grows by doubling. The layered decoder uses one to
// re-assemble the segments of a frame into a contiguous bit string, which it
// reads back with a BitReader over the written bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kqbsac {

inline constexpr int32_t kBitWriterGrowthLimit = 8192;

struct BitWriter {
    uint8_t *buf = nullptr;  // owned buffer
    int32_t capacity = 0;    // its size in bytes
    int32_t pos = 0;         // byte that receives the pending byte when it completes
    uint32_t pending = 0;    // partial byte, filled from bit 7 down
    int32_t free_bits = 8;   // free bits in the pending byte (8 = nothing pending)
    int32_t end = 0;         // bytes of data after the last finish
    bool failed = false;     // a growth was refused or failed
};

// Allocates an own buffer of `capacity` bytes and resets at offset 0.
// Returns -1 for a capacity of 0 or an allocation failure.
int bit_writer_open(BitWriter *w, int32_t capacity);
// Releases the buffer; the record is left empty.
void bit_writer_close(BitWriter *w);
// Empties the writer and sets the write position to byte `offset`.
void bit_writer_reset(BitWriter *w, int32_t offset);
// Makes room for n more bytes (and one spare), doubling the capacity as
// often as it takes; refuses (and sets `failed`) when more room is needed
// while the capacity is already above kBitWriterGrowthLimit bytes.
int bit_writer_reserve(BitWriter *w, int32_t n);
// Copies n bytes at the write position (byte-aligned use; room reserved).
int bit_writer_append(BitWriter *w, const uint8_t *src, int32_t n);

// Appends 8 bits at any alignment. Room must have been reserved.
inline void bit_writer_put8(BitWriter *w, uint32_t v) {
    int f = w->free_bits;
    w->buf[w->pos++] = static_cast<uint8_t>((v >> (8 - f)) | w->pending);
    w->pending = (v << f) & 0xFF;
}

// Appends 32 bits at any alignment with one 4-byte store. Room must have
// been reserved.
inline void bit_writer_put32(BitWriter *w, uint32_t v) {
    const int f = w->free_bits;
    // The pending byte in bits 39..32, v right behind its filled bits.
    const uint64_t acc = uint64_t{w->pending} << 32 | uint64_t{v} << f;
    const uint32_t bytes = __builtin_bswap32(static_cast<uint32_t>(acc >> 8));
    std::memcpy(w->buf + w->pos, &bytes, 4);
    w->pos += 4;
    w->pending = static_cast<uint32_t>(acc) & 0xFF;
}

// Appends the low n bits (1 to 8) of v; v has no bits above bit n-1.
inline void bit_writer_put_small(BitWriter *w, uint32_t v, int n) {
    int f = w->free_bits;
    uint32_t p = w->pending;
    if (f >= n) {
        p |= v << (f - n);
        f -= n;
        if (f == 0) {
            w->buf[w->pos++] = static_cast<uint8_t>(p);
            p = 0;
            f = 8;
        }
    } else {
        w->buf[w->pos++] = static_cast<uint8_t>(p | (v >> (n - f)));
        f = f + 8 - n;
        p = (v << f) & 0xFF;
    }
    w->pending = p;
    w->free_bits = f;
}

// Appends the low n bits (0 to 32) of v.
inline void bit_writer_put_bits(BitWriter *w, uint32_t v, int n) {
    while (n >= 8) {
        n -= 8;
        bit_writer_put8(w, (v >> n) & 0xFF);
    }
    if (n > 0) bit_writer_put_small(w, v & ((1u << n) - 1), n);
}

// Flushes the pending byte (low bits zero) without closing it, so writing
// may go on; sets `end` and reports the bit count through *bits if given.
void bit_writer_finish(BitWriter *w, int32_t *bits);

inline int32_t bits_written(const BitWriter *w) { return 8 * w->pos + 8 - w->free_bits; }

}  // namespace kqbsac
