// SPDX-License-Identifier: BSD-2-Clause
// Side information of a layer read from the stream: the symbol coder that
// the layered decoder runs the syntax of side_info_syntax.h with.
#pragma once

#include <cstdint>

#include "bitstream/bit_reader.h"
#include "bsac/arith_decoder.h"

namespace kqbsac {

// The symbol coder of the decoding direction: every symbol is decoded from
// r with d, whatever it stands for.
struct SymbolReader {
    BitReader &r;
    ArithDecoder &d;

    template <class Site, class Model>
    int32_t symbol(const Site &, const Model &model, int32_t *bits) {
        int32_t s;
        *bits += arith_decode_symbol(model.cum, &s, r, d);
        return s;
    }
};

}  // namespace kqbsac
