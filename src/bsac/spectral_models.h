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

}  // namespace kqbsac

#include "bsac/spectral_models_inl.h"
