// SPDX-License-Identifier: BSD-2-Clause
// M/S and intensity stereo on the scaled coefficients of a two-channel frame.
#pragma once

#include <cstdint>

#include "common/frame_header.h"
#include "common/side_info.h"
#include "tables/band_tables.h"

namespace kqbsac {

void apply_ms_stereo(const FrameHeader &h, int32_t spectrum[kMaxChannels][kFrameLen],
                     const SideInfo &side, const BandTables &bands);

void apply_intensity_stereo(const FrameHeader &h, int32_t spectrum[kMaxChannels][kFrameLen],
                            const SideInfo &side, const BandTables &bands);

}  // namespace kqbsac
