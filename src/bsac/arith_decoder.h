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
#include "bsac/bsac_state.h"

namespace kqbsac {

// Decodes one binary symbol with probability p (1..16383) of a 0. Returns
// cost x 2 + bit.
inline int32_t arith_decode_bit(int32_t p, BitReader &r, ArithDecoder &d);

// Decodes one symbol of a cumulative model; returns the cost and stores
// the symbol in *symbol.
inline int32_t arith_decode_symbol(const uint16_t *model, int32_t *symbol, BitReader &r,
                                   ArithDecoder &d);

// Saved decoder states, one per layer.
inline void arith_slot_init(BsacState &s, int slot) { s.arith_slots[slot] = ArithDecoder{}; }
inline void arith_slot_save(BsacState &s, int slot) { s.arith_slots[slot] = s.arith; }
inline void arith_slot_load(BsacState &s, int slot) { s.arith = s.arith_slots[slot]; }

}  // namespace kqbsac

#include "bsac/arith_decoder_inl.h"
