// SPDX-License-Identifier: BSD-2-Clause
// Inline bodies of the arithmetic decoder (included by arith_decoder.h).
//
// Every decode first shifts in the bits the previous decode freed, splits
// the 30-bit range by the probability (14-bit precision, one multiply per
// tested symbol), and then records the renormalisation count as the bits
// the next decode shifts in. That count is the symbol's bit cost.
#pragma once

#include <cstdint>

#include "bitstream/bit_reader.h"
#include "common/fixed_point.h"
#include "common/inline.h"

namespace kqbsac {

// Left shifts that bring `range` into [2^29, 2^30): 29 minus the position of
// its highest set bit, 30 for a range of 0, and 0 for ranges already at or
// above 2^29 (which valid probabilities never leave behind).
KQ_ALWAYS_INLINE int32_t arith_renorm_count(uint32_t range) {
    int32_t c = clz32(range) - 2;
    return c < 0 ? 0 : c;
}

namespace detail {
// The next n bits (0 to 30) of a cache of left-aligned bits, as read_bits
// returns them. Half of the decodes owe nothing, so n = 0 takes no branch of
// its own: (cache >> 1) >> 63 is 0, and for n >= 1 the expression is the top
// n bits.
KQ_ALWAYS_INLINE uint32_t take_cached_bits(uint64_t &cache, int32_t &cache_bits, int n) {
    const uint32_t bits = static_cast<uint32_t>((cache >> 1) >> (63 - n));
    cache <<= n;
    cache_bits -= n;
    return bits;
}

// A bit reader as the source of the bits a decode shifts in.
struct ReaderBits {
    BitReader &r;
    KQ_ALWAYS_INLINE uint32_t take(int n) {
        if (r.cache_bits < n) bit_reader_refill(r);
        return take_cached_bits(r.cache, r.cache_bits, n);
    }
};

// Pulls in the bits owed by the previous decode from `bits`, any source
// with take(n).
template <class Bits>
KQ_ALWAYS_INLINE void arith_shift_in(Bits &bits, ArithDecoder &d, uint32_t &value,
                                     uint32_t &range) {
    const int n = d.pending_bits;
    range = d.range << n;
    value = (d.value << n) | bits.take(n);
}

// The binary symbol of probability p (of a 0) in a shifted-in value and
// range: the new value and range go to d, the symbol is returned.
KQ_ALWAYS_INLINE uint32_t arith_split(uint32_t value, uint32_t range, int32_t p, ArithDecoder &d) {
    const uint32_t q = range >> 14;
    const uint32_t split = q * static_cast<uint32_t>(p);
    const uint32_t bit = value >= split ? 1u : 0u;
    // Symbol 0 owns [0, split), symbol 1 [split, q x 16384). The choice is
    // made with a mask: spectral bits are too close to random for a branch
    // to be predicted well.
    const uint32_t mask = 0u - bit;
    d.value = value - (split & mask);
    d.range = split + (((q << 14) - 2 * split) & mask);
    return bit;
}

// arith_decode_bit over any source of bits.
template <class Bits>
KQ_ALWAYS_INLINE int32_t arith_decode_bit_from(int32_t p, Bits &bits, ArithDecoder &d) {
    uint32_t value, range;
    arith_shift_in(bits, d, value, range);
    const uint32_t bit = arith_split(value, range, p, d);
    const int32_t c = arith_renorm_count(d.range);
    d.pending_bits = c;
    return c * 2 + static_cast<int32_t>(bit);
}
}  // namespace detail

KQ_ALWAYS_INLINE int32_t arith_decode_bit(int32_t p, BitReader &r, ArithDecoder &d) {
    detail::ReaderBits bits{r};
    return detail::arith_decode_bit_from(p, bits, d);
}

inline int32_t arith_decode_symbol(const uint16_t *model, int32_t *symbol, BitReader &r,
                                   ArithDecoder &d) {
    uint32_t value, range;
    detail::ReaderBits bits{r};
    detail::arith_shift_in(bits, d, value, range);
    const uint32_t q = range >> 14;
    // Symbol 0 owns the top of the interval, [model[0] x q, 16384 x q); the
    // scan stops at the model's closing 0 at the latest.
    uint32_t upper = q << 14;
    uint32_t lower = model[0] * q;
    int32_t s = 0;
    while (value < lower) {
        upper = lower;
        ++s;
        lower = model[s] * q;
    }
    d.value = value - lower;
    d.range = upper - lower;
    const int32_t c = arith_renorm_count(d.range);
    d.pending_bits = c;
    *symbol = s;
    return c;
}

}  // namespace kqbsac
