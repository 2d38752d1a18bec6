// SPDX-License-Identifier: BSD-2-Clause
// Frame bit reader: most significant bit first, zero bits past the end.
//
// The reader keeps up to 64 bits left-aligned in a cache and refills it
// eight bytes at a time while the data lasts; past the end it feeds zeros,
// so the header parser, the arithmetic decoder and the layered decoder can
// read without bounds checks and ask afterwards how far they got. Every
// read is inline: the arithmetic decoder calls read_bits once per decoded
// symbol.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kqbsac {

struct BitReader {
    const uint8_t *data = nullptr;  // first byte of the data
    std::size_t size = 0;           // bytes of data
    std::size_t byte_pos = 0;       // next byte to load into the cache (may pass size)
    uint64_t cache = 0;             // unread bits, left-aligned
    int32_t cache_bits = 0;         // valid bits in cache
};

namespace detail {
inline void refill_slow(BitReader &r) {
    while (r.cache_bits <= 56) {
        uint64_t b = r.byte_pos < r.size ? r.data[r.byte_pos] : 0;
        ++r.byte_pos;
        r.cache |= b << (56 - r.cache_bits);
        r.cache_bits += 8;
    }
}
}  // namespace detail

// Brings the cache to at least 57 bits.
inline void bit_reader_refill(BitReader &r) {
    if (r.byte_pos < r.size && r.size - r.byte_pos >= 8) {
        const uint8_t *src = r.data + r.byte_pos;
        uint64_t w;
        std::memcpy(&w, src, 8);
        w = __builtin_bswap64(w);
        r.cache |= w >> r.cache_bits;
        int nbytes = (63 - r.cache_bits) >> 3;
        r.byte_pos += static_cast<std::size_t>(nbytes);
        r.cache_bits += nbytes * 8;
    } else {
        detail::refill_slow(r);
    }
}

// Sets the reader to `size` bytes at `data`. Returns -1 (and changes
// nothing) for a null reader or data pointer or a size of 0.
inline int bit_reader_init(BitReader *r, const uint8_t *data, std::size_t size) {
    if (!r || !data || size == 0) return -1;
    r->data = data;
    r->size = size;
    r->byte_pos = 0;
    r->cache = 0;
    r->cache_bits = 0;
    return 0;
}

// Next n bits (0 to 32) as an unsigned value, first bit most significant.
inline uint32_t read_bits(BitReader &r, int n) {
    if (n <= 0) return 0;
    if (r.cache_bits < n) bit_reader_refill(r);
    uint32_t v = static_cast<uint32_t>(r.cache >> (64 - n));
    r.cache <<= n;
    r.cache_bits -= n;
    return v;
}

inline uint32_t read_bit(BitReader &r) { return read_bits(r, 1); }

// Bits read since the start, never more than the data holds.
inline uint32_t bits_consumed(const BitReader &r) {
    uint64_t raw = static_cast<uint64_t>(r.byte_pos) * 8 - static_cast<uint64_t>(r.cache_bits);
    uint64_t limit = static_cast<uint64_t>(r.size) * 8;
    return static_cast<uint32_t>(raw < limit ? raw : limit);
}

// Positions the reader at a bit offset from the start; offsets at or past
// the end leave a reader that returns zeros.
inline void seek_bits(BitReader &r, uint64_t offset) {
    r.byte_pos = static_cast<std::size_t>(offset >> 3);
    r.cache = 0;
    r.cache_bits = 0;
    int rest = static_cast<int>(offset & 7);
    if (rest) {
        bit_reader_refill(r);
        r.cache <<= rest;
        r.cache_bits -= rest;
    }
}

inline void skip_bits(BitReader &r, uint32_t n) {
    if (static_cast<int64_t>(n) <= r.cache_bits) {
        if (n == 0) return;
        if (n == 64)
            r.cache = 0;
        else
            r.cache <<= n;
        r.cache_bits -= static_cast<int32_t>(n);
        return;
    }
    uint64_t raw = static_cast<uint64_t>(r.byte_pos) * 8 - static_cast<uint64_t>(r.cache_bits);
    seek_bits(r, raw + n);
}

}  // namespace kqbsac
