// SPDX-License-Identifier: BSD-2-Clause
// The decoding bit coder of the bit-plane walks for x86-64-v3 processors
// (x86/layer_kernels_v3.cpp): the binary decode in assembly. It computes
// exactly what the portable BitDecoder of bsac/bit_coder.h does, the coder
// the baseline walks use and the one it is tested against.
//
// Why assembly: compilers turn the choice between the two outcomes into a
// mask or a branch. Here one subtraction gives both value - split and the
// carry that says which symbol it is, and two conditional moves take the
// new value and range from it; the owed bits come from the cache with a
// BZHI, so that owing nothing needs no special case.
//
// The probability look-up is here too (it reads two tables, which its
// operands name): a conditional move takes the
// refinement or the significance index, where the portable code needs a
// mask (a conditional there compiles to an unpredictable branch).
//
// Only a function compiled for x86-64-v3 (KQ_TARGET_V3) may run it.
#pragma once

#include <cstdint>

#include "bsac/bit_coder.h"
#include "bsac/spectral_models.h"
#include "common/inline.h"
#include "tables/bsac_models.h"

namespace kqbsac {
namespace {

struct BitDecoderV3 : DecodingBitCalls<BitDecoderV3> {
    // One binary decode with probability p (of a 0) from the walk's decoder and
    // bit cache: the bits owed by the previous decode are shifted in, the
    // symbol is decoded, its cost is taken from the budget and recorded as the
    // bits the next decode owes. Returns the symbol.
    //
    // The leading-zero count needs no clamp: every probability of the walks is
    // within 1..16383 and the range before the split is at most 2^30, so both
    // outcomes leave a range in [1, 2^30) and a count of 0 to 29 bits.
    KQ_ALWAYS_INLINE int32_t decode_bit(int32_t p) {
        if (bits.cache_bits < d.pending_bits) bits = refill_cached(reader, bits);
        uint32_t value = d.value;
        uint32_t range = d.range;
        // 64 bits wide because it also counts the shifts of the 64-bit cache.
        uint64_t n = static_cast<uint32_t>(d.pending_bits);
        uint64_t cache = bits.cache;
        int32_t cache_bits = bits.cache_bits;
        uint64_t t, split;
        uint32_t bit;
        asm("shlx   %k[n], %[range], %[range]\n\t"
            "shlx   %k[n], %[value], %[value]\n\t"
            // The top n bits of the cache: cache >> (64 - n), whose low n bits
            // BZHI keeps (none for n = 0, where the shift count wraps to 0).
            "mov    %[n], %[t]\n\t"
            "neg    %[t]\n\t"
            "shrx   %[t], %[cache], %[t]\n\t"
            "bzhi   %[n], %[t], %[t]\n\t"
            "shlx   %[n], %[cache], %[cache]\n\t"
            "or     %k[t], %[value]\n\t"
            "sub    %k[n], %[cache_bits]\n\t"
            // split = (range >> 14) x p; symbol 1 keeps (range >> 14 << 14) - split.
            "mov    %[range], %k[split]\n\t"
            "shr    $14, %k[split]\n\t"
            "imul   %[p], %k[split]\n\t"
            "and    $-16384, %[range]\n\t"
            "sub    %k[split], %[range]\n\t"
            "xor    %[bit], %[bit]\n\t"
            "mov    %[value], %k[t]\n\t"
            "sub    %k[split], %k[t]\n\t"
            // No borrow: value >= split, symbol 1.
            "cmovae %k[t], %[value]\n\t"
            "cmovb  %k[split], %[range]\n\t"
            "setae  %b[bit]\n\t"
            "lzcnt  %[range], %k[n]\n\t"
            "sub    $2, %k[n]"
            : [value] "+r"(value), [range] "+r"(range), [n] "+r"(n), [cache] "+r"(cache),
              [cache_bits] "+r"(cache_bits), [t] "=&r"(t), [split] "=&r"(split), [bit] "=&q"(bit)
            : [p] "r"(p)
            : "cc");
        d.value = value;
        d.range = range;
        d.pending_bits = static_cast<int32_t>(n);
        bits.cache = cache;
        bits.cache_bits = cache_bits;
        budget -= static_cast<int32_t>(n);
        return static_cast<int32_t>(bit);
    }

    // magnitude_probability: the probability of the next magnitude bit of a
    // coefficient whose bits so far are h (0: not yet significant) in quad
    // context c.
    template <bool kLimit>
    static KQ_ALWAYS_INLINE int32_t magnitude_probability(const PlaneModel &pm, int32_t h,
                                                          int32_t c, int32_t n) {
        uint64_t i, t;
        uint32_t ctx = static_cast<uint32_t>(c);
        int32_t prob;
        asm("and    $511, %k[ctx]\n\t"
            "mov    (%[cls],%q[ctx],4), %k[i]\n\t"
            "add    %[sb], %k[i]\n\t"
            // Refinement: refinement_base + min(h, 16) - 1.
            "mov    $16, %k[t]\n\t"
            "cmp    %k[t], %[h]\n\t"
            "cmovb  %[h], %k[t]\n\t"
            "lea    -1(%q[rb],%q[t]), %k[t]\n\t"
            "test   %[h], %[h]\n\t"
            "cmovne %k[t], %k[i]\n\t"
            // Indices run from -2 up.
            "movslq %k[i], %[i]\n\t"
            "mov    %c[lead](%[tab],%[i],4), %[prob]"
            : [prob] "=r"(prob), [i] "=&r"(i), [t] "=&r"(t), [ctx] "+r"(ctx)
            : [h] "r"(h), [sb] "rm"(pm.significance_base), [rb] "r"(pm.refinement_base),
              [cls] "r"(quad_context_class), [tab] "r"(spectral_prob_padded.v),
              [lead] "i"(SpectralProbPadded::kLead * 4),
              // The two tables the loads read, named so that the compiler
              // knows the assembly reads them.
              [cls_table] "m"(quad_context_class), [prob_table] "m"(spectral_prob_padded)
            : "cc");
        return kLimit ? detail::limit_probability(prob, n) : prob;
    }
};
static_assert(BitCoder<BitDecoderV3>);

}  // namespace
}  // namespace kqbsac
