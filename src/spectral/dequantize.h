// SPDX-License-Identifier: BSD-2-Clause
// Inverse quantisation and scaling: quantised values become coefficients
// sign(x) |x|^(4/3) 2^((sf - 100) / 4) with 5 fractional bits, in place.
#pragma once

#include <cstdint>

#include "common/frame_header.h"
#include "tables/band_tables.h"

namespace kqbsac {

void dequantize_band(int32_t *coef, int32_t width, int32_t sf);

// Scales channel ch in place; channel 1 skips intensity bands.
void dequantize_channel(const FrameHeader &h, const int32_t *scalefactor, int32_t *spectrum,
                        const uint8_t *intensity_mode, const BandTables &bands, int32_t ch);

}  // namespace kqbsac
