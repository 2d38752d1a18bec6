// SPDX-License-Identifier: BSD-2-Clause
// Bit-sliced spectral data: the checks at the walks' entry, the baseline
// instances of the walks (spectral_walks_inl.h) and the table that picks
// the instances for a processor.
#include "bsac/spectral_data.h"

#include "bsac/spectral_walks_inl.h"

namespace kqbsac {

// Entry points of the spectral walks: out-of-range arguments are clamped or answered with 0 bits
// used, then a single indirect call through the context's kernel table runs the whole walk. The
// table starts as the baseline instances and may be switched to the v3 ones, so the checks here
// serve both.
int32_t decode_new_baseline(const WalkContext *c, int32_t g, int32_t top_plane,
                            int32_t lowest_plane, int32_t budget) {
    return decode_new_kernel(c, g, top_plane, lowest_plane, budget);
}

int32_t refine_baseline(const WalkContext *c, int32_t groups, int32_t mode, int32_t budget) {
    return refine_kernel(c, groups, mode, budget);
}

// Resetting to the defaults first leaves the baseline pair in place for every level not matched
// below.
void bsac_kernels_init(BsacKernels *k, int32_t cpu_level) {
    *k = BsacKernels{};
#if KQ_HAVE_TARGET_V3
    if (cpu_level == kCpuX86_64_V3) {
        k->decode_new = decode_new_v3;
        k->refine = refine_v3;
    }
#else
    (void)cpu_level;
#endif
}

int32_t decode_new_coefficients(const WalkContext *c, int32_t g, int32_t top_plane,
                                int32_t lowest_plane, int32_t budget) {
    if (g < 0 || g >= kMaxWindowGroups) return 0;
    if (top_plane > kMaxPlanes) top_plane = kMaxPlanes;
    // The coefficient step shifts by p - 1, so plane 0 must not reach it.
    if (lowest_plane < 1) lowest_plane = 1;
    // Tested after clamping: planes 0 down to 0 become 0 down to 1, an empty range.
    if (top_plane < lowest_plane || budget <= 0) return 0;
    return c->kernels.decode_new(c, g, top_plane, lowest_plane, budget);
}

int32_t refine_coefficients(const WalkContext *c, int32_t mode, int32_t budget) {
    // The step checks the budget only after decoding a magnitude bit, so an empty budget would
    // still consume a symbol.
    if (budget <= 0) return 0;
    // The refinement walk keeps one span per group in an array of kMaxWindowGroups.
    const int32_t groups = c->groups < 0                  ? 0
                           : c->groups > kMaxWindowGroups ? kMaxWindowGroups
                                                          : c->groups;
    return c->kernels.refine(c, groups, mode, budget);
}

}  // namespace kqbsac
