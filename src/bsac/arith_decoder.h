// SPDX-License-Identifier: BSD-2-Clause
// Binary arithmetic decoder with 14-bit probabilities and deferred
// renormalisation: a decode records how many bits the next decode must
// shift in, and that count is the bit cost of the symbol just decoded.
// The layered decoder charges those costs to each layer's bit budget.
//
// Probabilities are in units of 2^-14 (16384 = certainty) and give the
// chance of a 0 symbol. A multi-symbol model is a strictly decreasing list
// of cumulative counts ending with 0 (model[s] = 16384 x P(symbol > s)).
#pragma once

#include <cstdint>

#include "bitstream/bit_reader.h"

namespace kqbsac {

// The decoder's state between two decodes: the offset into the interval,
// the interval's width, and the bits the next decode must shift in. This
// is the state at a codeword's start.
struct ArithDecoder {
    uint32_t value = 0;
    uint32_t range = 1;
    int32_t pending_bits = 30;
};

// The probability of a sign, and of any symbol as likely as its opposite.
inline constexpr int32_t kProbabilityHalf = 8192;

// Decodes one binary symbol with probability p (1..16383) of a 0. Returns
// cost x 2 + bit.
inline int32_t arith_decode_bit(int32_t p, BitReader &r, ArithDecoder &d);

// Decodes one symbol of a cumulative model; returns the cost and stores
// the symbol in *symbol.
inline int32_t arith_decode_symbol(const uint16_t *model, int32_t *symbol, BitReader &r,
                                   ArithDecoder &d);

}  // namespace kqbsac

#include "bsac/arith_decoder_inl.h"
