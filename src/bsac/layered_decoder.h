// The layered decoding of a frame: clears the frame's state, derives the
// layer layout, then walks the layers up to the target, restarting or
// continuing the arithmetic decoder, decoding side information and
// bit-sliced spectra, re-assembling segments first for sba_mode 1 and
// putting short-window spectra back into window order at the end.
#pragma once

#include <cstdint>

#include "bitstream/bit_reader.h"
#include "bsac/bsac_state.h"
#include "common/frame_header.h"
#include "common/side_info.h"
#include "tables/band_tables.h"

namespace kqbsac {

// a: target rate (top_layer + 16 when none is configured); b: bit position
// after the general header. Leaves the quantised spectra in spectrum[ch]
// (window order). Returns 0, or -1 when the frame cannot be decoded.
int decode_bsac_layers(int32_t a, int32_t b, FrameHeader *h, SideInfo *side, BsacState *st,
                       const BandTables &bands, int32_t spectrum[2][1024], BitReader &r);

}  // namespace kqbsac
