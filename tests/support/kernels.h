// SPDX-License-Identifier: BSD-2-Clause
// Test support: kernel tables of one instruction-set level, filled as the
// decoder's set-up fills them.
#pragma once

#include <cstdint>

#include "common/cpu_level.h"
#include "filterbank/synthesis.h"
#include "spectral/dequantize.h"

namespace kqbsac::testing {

inline SynthesisKernels synthesis_kernels(int32_t cpu_level = kCpuBaseline) {
    SynthesisKernels k;
    synthesis_kernels_init(&k, cpu_level);
    return k;
}

inline DequantizeKernels dequantize_kernels(int32_t cpu_level = kCpuBaseline) {
    DequantizeKernels k;
    dequantize_kernels_init(&k, cpu_level);
    return k;
}

}  // namespace kqbsac::testing
