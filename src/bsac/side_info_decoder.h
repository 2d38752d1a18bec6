// SPDX-License-Identifier: BSD-2-Clause
// Side information of a layer read from the stream: the syntax of
// side_info_syntax.h with a coder that decodes every symbol. Every call
// returns the bits its symbols cost.
#pragma once

#include <cstdint>

#include "bitstream/bit_reader.h"
#include "bsac/arith_decoder.h"
#include "bsac/layer_layout.h"
#include "common/frame_header.h"
#include "common/side_info.h"
#include "tables/bsac_models.h"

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

// cband_si of coding bands [range.cband_start, range.cband_end) of group g,
// channel 0 then channel 1, into side->cband_info.
int32_t decode_cband_si(BitReader &r, ArithDecoder &d, SideInfo *side, const FrameHeader &h,
                        const LayerRange &range, int32_t g);

// Bands [range.sfb_start, range.sfb_end) of group g, frames without PNS.
// model[ch] is the scalefactor model index of each channel.
int32_t decode_side_info(BitReader &r, ArithDecoder &d, SideInfo *side, const FrameHeader &h,
                         const LayerRange &range, const int32_t model[2], int32_t g);

// The same for frames with pns_data_present. first_noise_band[ch] (in/out)
// is 1 until the channel's first noise band has been met in this frame;
// side->noise_energy_base[ch] (in/out) is the channel's energy base.
int32_t decode_side_info_pns(BitReader &r, ArithDecoder &d, SideInfo *side, const FrameHeader &h,
                             const LayerRange &range, const int32_t model[2],
                             int32_t first_noise_band[2], int32_t g);

}  // namespace kqbsac
