// SPDX-License-Identifier: BSD-2-Clause
// Constant models of BSAC arithmetic decoding, shared by the decoder and the
// stream writer: cumulative-frequency models of the side information, the
// cband_si choices per cband_si_type, the side-information estimate per
// coding band, and the probability tables of the bit-sliced spectral data.
//
// A cumulative model is a strictly decreasing list of counts in units of
// 2^-14 that ends with 0; model[s] is 16384 x P(symbol > s).
#pragma once

#include <cstdint>

namespace kqbsac {

// cband_si models 0..7 and their symbol counts. Model 7 codes the first
// coding bands of a window group.
extern const uint16_t *const cband_si_models[8];
extern const int32_t cband_si_model_size[8];
inline constexpr int32_t kFirstCbandSiModel = 7;

// Scalefactor models 0..7 (also for intensity positions and noise energies).
extern const uint16_t *const scalefactor_models[8];
extern const int32_t scalefactor_model_size[8];

// Stereo and noise models.
extern const uint16_t ms_used_model[2];
extern const uint16_t stereo_info_model[4];
extern const uint16_t noise_flag_model[2];
extern const uint16_t noise_mode_model[4];
extern const uint16_t *const noise_energy_base_model;  // 512 equally likely symbols
inline constexpr int32_t kNoiseEnergyBaseSymbols = 512;

// What a cband_si_type allows: the largest cband_si of a group's first
// coding bands (coded with model 7), and the model and largest cband_si of
// its later coding bands.
struct CbandSiType {
    int32_t first_max;
    int32_t later_model;
    int32_t later_max;
};
extern const CbandSiType cband_si_type_table[32];

// Planes of a coding band with cband_si v.
constexpr int32_t msb_plane(int32_t v) { return v < 15 ? (v + 1) >> 1 : v - 7; }

// The smallest cband_si whose coding band has `planes` planes (0 to 15).
constexpr int32_t smallest_cband_si(int32_t planes) {
    return planes == 0 ? 0 : planes <= 7 ? 2 * planes - 1 : planes + 7;
}

// Bits that the layer-position estimate counts for one coding band's
// cband_si, by cband_si_type.
extern const int32_t cband_si_length_table[32];

// Probabilities of the spectral magnitude bits (Q14, chance of a 0 bit).
// spectral_prob_base[row][col] is the first index of a segment of
// spectral_prob: columns 0-3 serve coefficients that are not significant at
// plane offset 0, 1, 2, 3 or more; columns 4-7 significant coefficients at
// offset 1, 2, 3, 4 or more; -1 marks combinations that cannot occur.
inline constexpr int32_t kSpectralProbCount = 1016;
extern const int32_t spectral_prob_base[10][8];
// Context class (0..64, -1 where impossible) by sig_mask x 32 + k x 8 + plane_bits.
extern const int32_t quad_context_class[512];
extern const int32_t spectral_prob[kSpectralProbCount];

// spectral_prob as the bit-plane walks read it, entry i at v[i + kLead] for
// every index i that a model base (-1 or 0..1000) plus a context class (-1
// or 0..64) or a refinement offset (0..15) can form, -2 to 1038. Indices
// outside spectral_prob read its last entry, as the impossible contexts
// always did, so that a look-up needs no clamp of its own.
struct SpectralProbPadded {
    static constexpr int32_t kLead = 2;
    static constexpr int32_t kCount = kLead + 974 + 64 + 1;
    int32_t v[kCount];
};
extern const SpectralProbPadded spectral_prob_padded;

// The two look-ups of a magnitude probability (context class, then
// segment entry) merged into one table per model row and plane offset
// column (0: offset 0 or less, 1 .. 3, 4: offset 4 or more): entry c, for
// every quad context c = sig_mask x 32 + k x 8 + plane_bits (0 .. 519), is
// the probability of a coefficient that is not yet significant, entry
// kRefinement + r that of a significant one with min(mag_bits, 16) = r
// (1 .. 16). Every entry is the one the two look-ups give, the impossible
// contexts and offsets included, and contexts 512 .. 519 read as c - 512.
struct MergedSpectralProbs {
    static constexpr int32_t kRows = 10;
    static constexpr int32_t kColumns = 5;
    static constexpr int32_t kRefinement = 519;
    static constexpr int32_t kEntries = kRefinement + 17;
    uint16_t v[kRows][kColumns][kEntries];
};
extern const MergedSpectralProbs spectral_prob_merged;

}  // namespace kqbsac
