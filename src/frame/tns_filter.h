// SPDX-License-Identifier: BSD-2-Clause
// Temporal noise shaping on the decoder side: all-pole filtering of ranges
// of spectral coefficients with coefficients from the transmitted indices.
#pragma once

#include <cstdint>

#include "common/frame_header.h"
#include "tables/band_tables.h"

namespace kqbsac {

void apply_tns(int32_t window_sequence, int32_t max_sfb, int32_t *spectrum,
               const TnsChannelData &tns, const BandTables &bands);

}  // namespace kqbsac
