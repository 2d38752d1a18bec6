// SPDX-License-Identifier: BSD-2-Clause
// Reads the processor's instruction-set level with cpuid (and xgetbv for
// the operating system's support of the AVX registers). A library built with
// KQ_FORCE_BASELINE reports the baseline on every processor, so that every
// decoder it opens runs the baseline kernels.
#include "common/cpu_level.h"

#if KQ_HAVE_TARGET_V3
#include <cpuid.h>
#endif

namespace kqbsac {

int32_t detect_cpu_level() {
#if KQ_HAVE_TARGET_V3 && !defined(KQ_FORCE_BASELINE)
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return kCpuBaseline;
    const bool fma = c & (1u << 12), movbe = c & (1u << 22), osxsave = c & (1u << 27),
               avx = c & (1u << 28), f16c = c & (1u << 29);
    if (!(fma && movbe && osxsave && avx && f16c)) return kCpuBaseline;
    unsigned xcr0_lo, xcr0_hi;
    __asm__("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
    if ((xcr0_lo & 6u) != 6u) return kCpuBaseline;  // XMM and YMM state saved by the OS
    if (__get_cpuid_max(0, nullptr) < 7) return kCpuBaseline;
    __cpuid_count(7, 0, a, b, c, d);
    const bool bmi1 = b & (1u << 3), avx2 = b & (1u << 5), bmi2 = b & (1u << 8);
    if (!(bmi1 && avx2 && bmi2)) return kCpuBaseline;
    // LZCNT.
    if (!__get_cpuid(0x80000001u, &a, &b, &c, &d) || !(c & (1u << 5))) return kCpuBaseline;
    return kCpuX86_64_V3;
#else
    return kCpuBaseline;
#endif
}

}  // namespace kqbsac
