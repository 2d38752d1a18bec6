// SPDX-License-Identifier: BSD-2-Clause
// The inverse quantisation of a band and of a window's bands for x86-64-v3
// processors (dequantize_v3.cpp) and the init that puts the latter into the
// table. On other targets the init leaves the table as it is.
#pragma once

#include <cstdint>

#include "common/cpu_level.h"
#include "spectral/dequantize.h"

namespace kqbsac {

#if KQ_HAVE_TARGET_V3
void dequantize_band_v3(int32_t *coef, int32_t width, int32_t sf);
void dequantize_bands_v3(int32_t *coef, const int16_t *offset, int32_t count, const int32_t *sf,
                         const uint8_t *skip);
#endif

void dequantize_kernels_init_x86(DequantizeKernels *k, int32_t cpu_level);

}  // namespace kqbsac
