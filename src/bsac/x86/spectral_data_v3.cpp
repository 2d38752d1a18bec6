// SPDX-License-Identifier: BSD-2-Clause
// The bit-plane walks (spectral_walks_inl.h) compiled for x86-64-v3
// processors: the one-cycle leading-zero count and the flag-free shifts
// shorten the arithmetic decoder's chain. Empty on other targets.
#include "common/cpu_level.h"

#if KQ_HAVE_TARGET_V3

// The walks take their binary decode from x86/walk_decode_v3_inl.h.
#define KQ_WALK_DECODE_V3 1
#include "bsac/spectral_data.h"
#include "bsac/spectral_walks_inl.h"

namespace kqbsac {

KQ_TARGET_V3 int32_t decode_new_v3(const WalkContext *c, int32_t g, int32_t top_plane,
                                   int32_t lowest_plane, int32_t budget) {
    return decode_new_kernel(c, g, top_plane, lowest_plane, budget);
}

KQ_TARGET_V3 int32_t refine_v3(const WalkContext *c, int32_t groups, int32_t mode, int32_t budget) {
    return refine_kernel(c, groups, mode, budget);
}

}  // namespace kqbsac

#endif
