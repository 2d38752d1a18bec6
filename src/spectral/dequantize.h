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

using DequantizeBandKernel = void (*)(int32_t *coef, int32_t width, int32_t sf);
#if KQ_HAVE_TARGET_V3
// The same for x86-64-v3 processors (spectral/x86/dequantize_v3.cpp).
void dequantize_band_v3(int32_t *coef, int32_t width, int32_t sf);
#endif

// The arch-specific kernels of the spectral tools.
struct SpectralKernels {
    DequantizeBandKernel dequantize_band = kqbsac::dequantize_band;
};

// The kernels for cpu_level (common/cpu_level.h).
void spectral_kernels_init(SpectralKernels *k, int32_t cpu_level);

// Scales channel ch in place; channel 1 skips intensity bands.
void dequantize_channel(const FrameHeader &h, const int32_t *scalefactor, int32_t *spectrum,
                        const uint8_t *intensity_mode, const BandTables &bands, int32_t ch,
                        const SpectralKernels &k = {});

}  // namespace kqbsac
