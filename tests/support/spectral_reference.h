// SPDX-License-Identifier: BSD-2-Clause
// Test support: the probabilities of the magnitude bits looked up one by
// one, straight from the tables, for the tests of the walks' own look-up
// (magnitude_probability, bsac/spectral_models_inl.h) and of the walks.
#pragma once

#include <cstdint>

#include "bsac/spectral_models.h"
#include "tables/bsac_models.h"

namespace kqbsac::testing {

// Entry i of spectral_prob, with every index at or past the end taken as
// the last entry. Negative sums (only from contexts marked impossible) wrap
// to large unsigned values and end there too, so the read stays in bounds.
inline int32_t spectral_prob_at(int32_t i) {
    uint32_t u = static_cast<uint32_t>(i);
    u = u < static_cast<uint32_t>(kSpectralProbCount) ? u : kSpectralProbCount - 1;
    return spectral_prob[u];
}

// m: cband_si (>= 1), p: plane (>= 1), c: quad context index, h: mag_bits,
// n: limit (bits left, or 100 for none).
inline int32_t significance_probability(int32_t m, int32_t p, int32_t c, int32_t n) {
    const PlaneModel pm = plane_model(m, p);
    const int32_t i = quad_context_class[c & 511] + pm.significance_base;
    return detail::limit_probability(spectral_prob_at(i), n);
}

inline int32_t refinement_probability(int32_t m, int32_t p, int32_t h, int32_t n) {
    const PlaneModel pm = plane_model(m, p);
    const int32_t i = pm.refinement_base + (h <= 15 ? h - 1 : 15);
    return detail::limit_probability(spectral_prob_at(i), n);
}

}  // namespace kqbsac::testing
