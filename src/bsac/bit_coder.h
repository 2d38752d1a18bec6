// SPDX-License-Identifier: BSD-2-Clause
// What the bit-plane walks (bit_plane_walks.h) need from a bit coder, and
// the portable decoding one.
//
// A bit coder moves the bits of one walk: each magnitude bit and each sign,
// with the cost of each taken from its budget. The decoder's coders take
// every bit from the arithmetic decoder; the stream writer's (in the
// writer, never in the library) encodes its target's bits the same way, so
// both directions go through the same order, skipping, contexts and stops.
// The coder also says how it looks up a magnitude bit's probability, so
// that an instruction-set level can bring its own look-up with its own
// binary decode (x86/bit_decoder_v3.h).
//
// Everything here has internal linkage: each file that compiles the walks
// for one instruction-set level gets its own copy, inlined into its loops.
#pragma once

#include <concepts>
#include <cstdint>

#include "bitstream/bit_reader.h"
#include "bsac/arith_decoder.h"
#include "bsac/spectral_models.h"
#include "common/decode_count.h"
#include "common/fixed_point.h"
#include "common/inline.h"

namespace kqbsac {

// A bit coder of the walks:
//   budget                              bits left for the walk (a member)
//   magnitude_bit(prob, ch, pos, p)     the bit of plane p of channel ch's
//                                       coefficient at pos, 0 with
//                                       probability prob; its cost is
//                                       taken from budget
//   sign_bit(ch, pos)                   its sign, 1 for a negative value
//   magnitude_probability<kLimit>(pm, h, c, n)
//                                       the probability of the next
//                                       magnitude bit (spectral_models.h)
template <class B>
concept BitCoder = requires(B coder, const PlaneModel &pm, int32_t v) {
    requires std::same_as<decltype(coder.budget), int32_t>;
    { coder.magnitude_bit(v, v, v, v) } -> std::same_as<int32_t>;
    { coder.sign_bit(v, v) } -> std::same_as<int32_t>;
    { B::template magnitude_probability<true>(pm, v, v, v) } -> std::same_as<int32_t>;
    { B::template magnitude_probability<false>(pm, v, v, v) } -> std::same_as<int32_t>;
};

namespace {

// A copy of a reader's bit cache, held in registers by a walk.
struct CachedBits {
    uint64_t cache;
    int32_t cache_bits;
};

// Hands the cache back to the reader, refills it there and takes it again.
// Kept out of line: it runs once per 32 or more bits.
__attribute__((noinline)) inline CachedBits refill_cached(BitReader *r, CachedBits c) {
    r->cache = c.cache;
    r->cache_bits = c.cache_bits;
    bit_reader_refill(*r);
    return CachedBits{r->cache, r->cache_bits};
}

// The state of a decoding bit coder: the arithmetic decoder and the budget
// of one walk, with the bit cache of its reader. A walk copies it into
// locals so that it stays in registers; only a refill of the cache goes
// through the reader itself.
struct DecodingBits {
    BitReader *reader;
    CachedBits bits;
    ArithDecoder d;
    int32_t budget;

    KQ_ALWAYS_INLINE uint32_t take(int n) {
        if (bits.cache_bits < n) bits = refill_cached(reader, bits);
        return detail::take_cached_bits(bits.cache, bits.cache_bits, n);
    }
};

// Starts a decoding bit coder on the reader and decoder of a walk;
// finish_decoding_bits gives them back.
template <class Bits>
KQ_ALWAYS_INLINE Bits start_decoding_bits(BitReader &r, const ArithDecoder &d, int32_t budget) {
    Bits coder;
    coder.reader = &r;
    coder.bits = CachedBits{r.cache, r.cache_bits};
    coder.d = d;
    coder.budget = budget;
    return coder;
}

KQ_ALWAYS_INLINE void finish_decoding_bits(const DecodingBits &coder, BitReader &r,
                                           ArithDecoder &d) {
    r.cache = coder.bits.cache;
    r.cache_bits = coder.bits.cache_bits;
    d = coder.d;
}

// The bit calls of a decoding bit coder: a magnitude bit or a sign is one
// binary decode (Decoder::decode_bit) whatever coefficient it belongs to.
template <class Decoder>
struct DecodingBitCalls : DecodingBits {
    KQ_ALWAYS_INLINE int32_t magnitude_bit(int32_t prob, int32_t, int32_t, int32_t) {
        KQ_COUNT_BINARY_DECODE();
        return static_cast<Decoder &>(*this).decode_bit(prob);
    }
    KQ_ALWAYS_INLINE int32_t sign_bit(int32_t, int32_t) {
        KQ_COUNT_BINARY_DECODE();
        return static_cast<Decoder &>(*this).decode_bit(kProbabilityHalf);
    }
};

// The portable decoding bit coder: every bit from the arithmetic decoder's
// binary decode, written out for the walks.
struct BitDecoder : DecodingBitCalls<BitDecoder> {
    // One binary decode with probability p, its cost taken from the budget:
    // what arith_decode_bit does, less what the walks never need. Their
    // probabilities are within 1 .. 16383 and the range before the split
    // below 2^30, so the new range is below 2^30 and its renormalisation
    // count needs no clamp; the count and the symbol stay apart.
    KQ_ALWAYS_INLINE int32_t decode_bit(int32_t p) {
        uint32_t value, range;
        detail::arith_shift_in(*this, d, value, range);
        const uint32_t bit = detail::arith_split(value, range, p, d);
        const int32_t c = clz32(d.range) - 2;
        d.pending_bits = c;
        budget -= c;
        return static_cast<int32_t>(bit);
    }
    template <bool kLimit>
    static KQ_ALWAYS_INLINE int32_t magnitude_probability(const PlaneModel &pm, int32_t h,
                                                          int32_t c, int32_t n) {
        return kqbsac::magnitude_probability<kLimit>(pm, h, c, n);
    }
};
static_assert(BitCoder<BitDecoder>);

}  // namespace
}  // namespace kqbsac
