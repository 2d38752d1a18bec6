// SPDX-License-Identifier: BSD-2-Clause
// Probabilities of the magnitude bits of the bit-sliced spectrum: one for
// coefficients that are not yet significant (by quad context), one for
// significant ones (by the bits they already have), both pulled towards
// one half when fewer than 14 bits of an SBA budget remain.
#pragma once

#include <cstdint>

namespace kqbsac {

// The limit under which every table probability passes unchanged.
inline constexpr int32_t kNoProbabilityLimit = 100;

// m: cband_si (>= 1), p: plane (>= 1), c: quad context index, h: mag_bits,
// n: limit (bits left, or 100 for none).
inline int32_t significance_probability(int32_t m, int32_t p, int32_t c, int32_t n);
inline int32_t refinement_probability(int32_t m, int32_t p, int32_t h, int32_t n);

}  // namespace kqbsac

#include "bsac/spectral_models_inl.h"
