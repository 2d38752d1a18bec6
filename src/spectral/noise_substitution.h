// Perceptual noise substitution: noise bands are filled from a process-wide
// linear congruential generator and scaled to the transmitted energy.
#pragma once

#include <cstdint>

#include "common/frame_header.h"
#include "common/side_info.h"
#include "tables/band_tables.h"

namespace kqbsac {

void apply_noise_substitution(const FrameHeader &h, int32_t spectrum[2][1024],
                              const SideInfo &side, const BandTables &bands);

}  // namespace kqbsac
