// SPDX-License-Identifier: BSD-2-Clause
// The instruction-set level the hot paths may use on this processor. On
// x86-64 the bit-plane walks, the inverse quantisation, the inverse MDCT
// and the windowing exist for the build's baseline and for processors of
// the x86-64-v3 level (AVX2, BMI1/2, LZCNT, FMA, MOVBE), the latter in the
// x86/ folders of their subsystems. The set-up of a decoder reads the level once and fills the
// decoder's table of kernels from it (frame/decoder_state.h); nothing is
// kept globally.
#pragma once

#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KQ_HAVE_TARGET_V3 1
#define KQ_TARGET_V3 __attribute__((target("arch=x86-64-v3")))
#else
#define KQ_HAVE_TARGET_V3 0
#define KQ_TARGET_V3
#endif

namespace kqbsac {

inline constexpr int32_t kCpuBaseline = 0;
inline constexpr int32_t kCpuX86_64_V3 = 1;

// kCpuX86_64_V3 when this build has the second version of the hot paths and
// the processor and the operating system support it, else kCpuBaseline
// (always in a build configured with -DKQ_FORCE_BASELINE=ON).
int32_t detect_cpu_level();

}  // namespace kqbsac
