// SPDX-License-Identifier: BSD-2-Clause
// Arithmetic encoder: the exact inverse of the decoder in
// bsac/arith_decoder.h. It splits the interval with the same 14-bit
// arithmetic, so every symbol reports the bit cost that the decoder will
// report for it, propagates carries into the bits already emitted, and
// closes the codeword with the shortest tail that still decodes correctly
// when only zero bits follow it.
//
// Bits go to the encoder's own byte vector, most significant bit first.
// One encoder holds one codeword; it may be kept and continued later (a
// segment resumed after others were written).
#pragma once

#include <cstdint>
#include <vector>

#include "bitstream/bit_writer.h"

namespace kqbsac {

struct ArithEncoder {
    std::vector<uint8_t> bytes;  // emitted bits; bits past bit_count are 0
    uint64_t bit_count = 0;      // bits emitted so far (a carry may still change them)
    uint64_t low = 0;            // low end of the interval, last 30 bits of it
    uint32_t range = 1u << 30;   // width of the interval, as the decoder sees it
    int64_t carries = 0;         // carries propagated into emitted bits
    bool flushed = false;
};

// Starts an empty codeword; the decoder's restart (value 0, range 1, 30
// bits to read) corresponds to this state.
void arith_encoder_init(ArithEncoder *e);

// Codes `bit` with probability p (1..16383) of a 0. Returns cost x 2 + bit,
// the value arith_decode_bit returns for it.
int32_t arith_encode_bit(ArithEncoder *e, int32_t p, int32_t bit);

// Codes `symbol` of a cumulative model (see arith_decoder.h). Returns the
// cost, the value arith_decode_symbol returns for it.
int32_t arith_encode_symbol(ArithEncoder *e, const uint16_t *model, int32_t symbol);

// Closes the codeword: emits the fewest bits after which a decoder reading
// zeros decodes every symbol coded so far. Returns the codeword length in
// bits (bit_count); trailing zero bits are not counted.
uint64_t arith_encoder_flush(ArithEncoder *e);

// Appends the first `bits` bits of the codeword (zeros past its end) to a
// writer, reserving room first. Returns 0, or -1 when the writer cannot grow.
int arith_encoder_copy_to(const ArithEncoder &e, uint64_t bits, BitWriter *w);

}  // namespace kqbsac
