// SPDX-License-Identifier: BSD-2-Clause
// Inline bodies of the spectral probability look-ups (included by
// spectral_models.h): a model row and plane offset select a segment of
// spectral_prob, the quad context or the decoded magnitude bits select the
// entry, and an SBA budget of fewer than 14 bits pulls the result towards
// one half. Table look-ups and comparisons only, no division.
#pragma once

#include <cstdint>

#include "common/inline.h"
#include "tables/bsac_models.h"

namespace kqbsac {

namespace detail {

// Model row and plane count of each cband_si value 0..31 (values above 22
// never reach here; cband_si 0 has no planes and is never asked about).
struct SpectralModelRow {
    int8_t row;
    int8_t planes;
};
struct SpectralModelRows {
    SpectralModelRow m[32];
};
constexpr SpectralModelRows make_spectral_model_rows() {
    SpectralModelRows t{};
    for (int m = 0; m < 32; ++m) {
        int row = m <= 10 ? (m > 0 ? m - 1 : 0) : ((m == 12 || m == 14) ? 9 : 8);
        int planes = msb_plane(m);
        t.m[m] = SpectralModelRow{static_cast<int8_t>(row), static_cast<int8_t>(planes)};
    }
    return t;
}
inline constexpr SpectralModelRows kSpectralModelRows = make_spectral_model_rows();

// With n bits of budget left, keeps a table probability within
// [16384 >> n, 16384 - (16384 >> n)]; from 14 bits on the bounds would be
// 1 and 16383, which no table entry (3840 to 16128) reaches, so it passes
// as it is. Budgets below 1 bit (never passed by the spectral decoder)
// count as 1.
KQ_ALWAYS_INLINE int32_t limit_probability(int32_t prob, int32_t n) {
    // Nearly every decode of a walk has 14 bits or more left: a branch
    // that is predicted.
    if (n >= 14) [[likely]]
        return prob;
    const int32_t lo = 16384 >> (n < 1 ? 1 : n);
    prob = prob < lo ? lo : prob;
    return prob > 16384 - lo ? 16384 - lo : prob;
}

// Plane offset clamped into [0, top]; only impossible planes fall outside.
KQ_ALWAYS_INLINE int32_t plane_offset_column(int32_t d, int32_t top) {
    return static_cast<uint32_t>(d) <= static_cast<uint32_t>(top) ? d : (d < 0 ? 0 : top);
}

}  // namespace detail

// The part of both look-ups that depends on the coding band and the plane
// only: the first index of the segment for a coefficient that is not yet
// significant and of the one for a significant coefficient, and the merged
// table of the band's model row and plane offset (MergedSpectralProbs), in
// which one load takes either probability. The bit-plane walks work it out
// once per band and plane instead of once per bit.
struct PlaneModel {
    int32_t significance_base;
    int32_t refinement_base;
    const uint16_t *probs;
};

KQ_ALWAYS_INLINE PlaneModel plane_model(int32_t m, int32_t p) {
    const detail::SpectralModelRow mr = detail::kSpectralModelRows.m[m & 31];
    const int32_t *base = spectral_prob_base[mr.row];
    // Offsets 0 and below share a column, as do 4 and above.
    const int32_t column = detail::plane_offset_column(mr.planes - p, 4);
    return PlaneModel{base[column < 3 ? column : 3], base[3 + column],
                      spectral_prob_merged.v[mr.row][column]};
}

// The probability of the next magnitude bit of a coefficient whose bits so
// far are h (0: not yet significant) in quad context c (0 .. 519, as the
// walks form it): the refinement probability for h above 0, the
// significance probability otherwise, one load from the merged table.
// The walks test h for a sign still owed before they look up, so the choice
// of the index takes that test's branch and costs nothing of its own. With
// kLimit false the limit is 100, under which every table entry passes
// unchanged.
template <bool kLimit>
KQ_ALWAYS_INLINE int32_t magnitude_probability(const PlaneModel &pm, int32_t h, int32_t c,
                                               int32_t n) {
    const int32_t ref = MergedSpectralProbs::kRefinement + (h < 16 ? h : 16);
    const int32_t prob = pm.probs[h != 0 ? ref : c];
    return kLimit ? detail::limit_probability(prob, n) : prob;
}

}  // namespace kqbsac
