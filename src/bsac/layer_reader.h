// SPDX-License-Identifier: BSD-2-Clause
// The layer coder of the decoding direction (layer_engine.h): codewords are
// arithmetic-decoder states kept in the slots of the layered state; with
// sba_mode 1 each sits at its segment's place in the segment buffer. The
// bit source of its walks is a template parameter: the portable BitDecoder
// (bit_coder.h) or an instruction-set level's own (x86/bit_decoder_v3.h).
//
// Included only by the files that compile the layer decoding for one
// instruction-set level each (layer_kernels.cpp, x86/layer_kernels_v3.cpp).
#pragma once

#include <cstdint>

#include "bitstream/bit_reader.h"
#include "bsac/arith_decoder.h"
#include "bsac/bit_coder.h"
#include "bsac/bsac_state.h"
#include "bsac/layer_engine.h"
#include "bsac/layer_frame.h"
#include "bsac/side_info_decoder.h"
#include "common/inline.h"

namespace kqbsac {
namespace {

template <BitCoder Bits>
struct LayerReader {
    BsacState *st;
    LayerInfo *layers;
    BitReader *reader;
    int32_t sba_mode;

    void open_codeword(int i) {
        arith_slot_init(*st, i);
        arith_slot_load(*st, i);
        if (sba_mode) seek_bits(*reader, static_cast<uint64_t>(layers[i].segment_pos));
    }
    void continue_codeword(int) {}
    int32_t symbol(const SymbolSite &site, const SymbolModel &model, int32_t *bits) {
        SymbolReader in{*reader, st->arith};
        return in.symbol(site, model, bits);
    }
    KQ_ALWAYS_INLINE Bits bit_coder(int32_t budget) {
        return start_decoding_bits<Bits>(*reader, st->arith, budget);
    }
    KQ_ALWAYS_INLINE void finish_bit_coder(const Bits &w) {
        finish_decoding_bits(w, *reader, st->arith);
    }
    void park_codeword(int i) {
        arith_slot_save(*st, i);
        layers[i].segment_pos = static_cast<int32_t>(bits_consumed(*reader));
    }
    void resume_codeword(int i) {
        arith_slot_load(*st, i);
        seek_bits(*reader, static_cast<uint64_t>(layers[i].segment_pos));
    }
    static constexpr bool failed() { return false; }
};

// The layers of a prepared and laid-out frame, read from `reader` (the
// frame, or with sba_mode 1 the segment buffer).
template <BitCoder Bits>
KQ_ALWAYS_INLINE void read_layers(const LayerFrame &f, BitReader &reader) {
    LayerReader<Bits> c{f.st, f.layers, &reader, f.h->sba_mode};
    LayerEngine<LayerReader<Bits>>(f, c).run();
}

}  // namespace
}  // namespace kqbsac
