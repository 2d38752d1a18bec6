// SPDX-License-Identifier: BSD-2-Clause
// The psychoacoustic model: how much noise each scalefactor band of a frame
// can hide, from the frame's own MDCT spectrum.
//
// Per band (and per window group of a short-window frame) the model takes
// the band's energy, spreads it over the Bark scale with Schroeder's
// spreading function (falling about 25 dB per Bark towards lower bands,
// 10 dB per Bark towards higher ones), and lowers it by a masking offset
// that depends on how tonal the masking band is: a tone masks noise only
// about 14.5 + z dB below itself (z the Bark number of the masked band),
// noise masks noise about 5.5 dB below itself (Johnston's rule). Tonality comes from the
// spectral flatness of the band and its neighbours. The threshold never
// drops below the absolute threshold of hearing (Terhardt's curve, a
// full-scale sinusoid taken as 96 dB SPL), and, against pre-echo, a long
// frame's threshold may not rise more than twice (3 dB) above the previous
// long frame's in the same band, so that the noise of a frame holding an
// onset does not spread in front of it.
//
// Thresholds are noise energies in the units of the MDCT coefficients,
// summed over the band's lines (and windows).
#pragma once

#include <cstdint>

#include "common/frame_header.h"
#include "tables/band_tables.h"

namespace kqbsac::writer {

inline constexpr int kMaskBands = 64;  // more than any table's bands per window

struct BandMasking {
    double energy[kMaxWindowGroups][kMaskBands] = {};     // sum of squares per band
    double threshold[kMaxWindowGroups][kMaskBands] = {};  // noise energy the band hides
    double absolute[kMaxWindowGroups][kMaskBands] = {};   // the threshold in quiet
};

// What the model keeps of one channel from frame to frame.
struct MaskingMemory {
    double previous[kMaskBands] = {};  // the last long frame's thresholds
    bool valid = false;                // false after a short-window frame
};

// Bark number of a frequency (Zwicker's approximation).
double bark_of_hz(double hz);
// Schroeder's spreading function in dB at dz Bark above the masker.
double spreading_db(double dz);
// The absolute threshold of hearing in dB SPL (Terhardt).
double absolute_threshold_db(double hz);

// Masking of one channel of a frame: h gives the window sequence and the
// window groups, coef the frame's 1024 coefficients (eight windows of 128
// in window order when short). memory may be null (no pre-echo control).
void masking_thresholds(const double *coef, const FrameHeader &h, const BandTables &t,
                        MaskingMemory *memory, BandMasking *out);

}  // namespace kqbsac::writer
