// SPDX-License-Identifier: BSD-2-Clause
// Inverse quantisation and scaling: quantised values become coefficients
// sign(x) |x|^(4/3) 2^((sf - 100) / 4) with 5 fractional bits, in place.
#pragma once

#include <cstdint>

#include "common/cpu_level.h"
#include "common/frame_header.h"
#include "tables/band_tables.h"

namespace kqbsac {

// Scalefactors beyond these bounds give 0 (or -1) or a saturated value for
// every non-zero x either way; clamping keeps the shift counts small.
inline constexpr int32_t kMinScalefactor = -200;
inline constexpr int32_t kMaxScalefactor = 400;

void dequantize_band(int32_t *coef, int32_t width, int32_t sf);

// The bands 0 .. count-1 of one window: band s is coef[offset[s] ..
// offset[s + 1]) with scalefactor sf[s], left as it is where skip is not
// null and skip[s] is not 0. One call per window, so that a band costs no
// call of its own.
using DequantizeBandsKernel = void (*)(int32_t *coef, const int16_t *offset, int32_t count,
                                       const int32_t *sf, const uint8_t *skip);
void dequantize_bands(int32_t *coef, const int16_t *offset, int32_t count, const int32_t *sf,
                      const uint8_t *skip);

// The dequantisation kernels of one instruction-set level; a table has no
// defaults: it is filled by dequantize_kernels_init or not at all.
struct DequantizeKernels {
    DequantizeBandsKernel dequantize_bands = nullptr;
};

// The kernels for cpu_level (common/cpu_level.h).
void dequantize_kernels_init(DequantizeKernels *k, int32_t cpu_level);

// Scales channel ch in place; channel 1 skips intensity bands.
// Seven parameters: the frame's records that the band walk reads, each
// owned by another stage, and the kernels.
void dequantize_channel(const DequantizeKernels &k, const FrameHeader &h,
                        const int32_t *scalefactor, int32_t *spectrum,
                        const uint8_t *intensity_mode, const BandTables &bands, int32_t ch);

}  // namespace kqbsac
