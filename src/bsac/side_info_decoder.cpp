// SPDX-License-Identifier: BSD-2-Clause
// Side information of a layer read from the stream: the shared syntax
// (side_info_syntax.h) instantiated with the decoding symbol coder.
#include "bsac/side_info_decoder.h"

#include "bsac/side_info_syntax.h"

namespace kqbsac {

int32_t decode_cband_si(BitReader &r, ArithDecoder &d, SideInfo *side, const FrameHeader &h,
                        const LayerRange &range, int32_t g) {
    SymbolReader in{r, d};
    return code_cband_si(in, side, h, range, g);
}

int32_t decode_side_info(BitReader &r, ArithDecoder &d, SideInfo *side, const FrameHeader &h,
                         const LayerRange &range, const int32_t model[2], int32_t g) {
    SymbolReader in{r, d};
    return code_side_info(in, side, h, range, model, g);
}

int32_t decode_side_info_pns(BitReader &r, ArithDecoder &d, SideInfo *side, const FrameHeader &h,
                             const LayerRange &range, const int32_t model[2],
                             int32_t first_noise_band[2], int32_t g) {
    SymbolReader in{r, d};
    return code_side_info_pns(in, side, h, range, model, first_noise_band, g);
}

}  // namespace kqbsac
