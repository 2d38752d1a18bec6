// SPDX-License-Identifier: BSD-2-Clause
// Bit-sliced spectral data: new coefficients of a layer decoded from their
// top plane down, and refinement of everything decoded so far, both
// stopping exactly where the bit budget runs out and resumable from there.
//
// The walks run through a small table of kernels, one entry per walk,
// filled once per decoder for the processor's instruction-set level; a
// walk makes one call through the table, never one per symbol.
#pragma once

#include <cstdint>

#include "bitstream/bit_reader.h"
#include "bsac/arith_decoder.h"
#include "bsac/bsac_state.h"
#include "common/cpu_level.h"
#include "common/side_info.h"

namespace kqbsac {

struct WalkContext;

// g: window group; planes top_plane down to lowest_plane (1..kMaxPlanes);
// budget > 0. Returns the bits used.
using DecodeNewKernel = int32_t (*)(const WalkContext *c, int32_t g, int32_t top_plane,
                                    int32_t lowest_plane, int32_t budget);
// groups: 0..8; mode 1 or 2 (see refine_coefficients); budget > 0.
using RefineKernel = int32_t (*)(const WalkContext *c, int32_t groups, int32_t mode,
                                 int32_t budget);

int32_t decode_new_baseline(const WalkContext *c, int32_t g, int32_t top_plane,
                            int32_t lowest_plane, int32_t budget);
int32_t refine_baseline(const WalkContext *c, int32_t groups, int32_t mode, int32_t budget);
#if KQ_HAVE_TARGET_V3
int32_t decode_new_v3(const WalkContext *c, int32_t g, int32_t top_plane, int32_t lowest_plane,
                      int32_t budget);
int32_t refine_v3(const WalkContext *c, int32_t groups, int32_t mode, int32_t budget);
#endif

// The walks of one instruction-set level; a default table is the
// baseline's.
struct BsacKernels {
    DecodeNewKernel decode_new = decode_new_baseline;
    RefineKernel refine = refine_baseline;
};

// The kernels for cpu_level (common/cpu_level.h).
void bsac_kernels_init(BsacKernels *k, int32_t cpu_level);

// What the walks of one frame work on, set up once per frame by the
// layered driver. spectrum[ch] points at channel ch's 1024 values
// (window-interleaved for short windows); the coefficient and quad state
// and the layer ranges come from st, cband_si from side.
struct WalkContext {
    BitReader *reader = nullptr;
    ArithDecoder *arith = nullptr;
    BsacState *st = nullptr;
    const SideInfo *side = nullptr;
    int32_t *spectrum[kMaxChannels] = {nullptr, nullptr};
    int32_t channels = 1;
    int32_t groups = 1;  // window groups that refinement walks
    int32_t limit = 0;   // sba_mode: the budget limits the probabilities
    BsacKernels kernels;
};

// Coefficients [ranges[g].spec_start, ranges[g].spec_end) of group g on
// planes top_plane down to lowest_plane. Returns the bits used.
int32_t decode_new_coefficients(const WalkContext *c, int32_t g, int32_t top_plane,
                                int32_t lowest_plane, int32_t budget);

// Every group's [refine_start, refine_end) (mode 1) or [spec_start,
// refine_end) (mode 2), planes from the highest planes_left down to 1.
int32_t refine_coefficients(const WalkContext *c, int32_t mode, int32_t budget);

}  // namespace kqbsac
