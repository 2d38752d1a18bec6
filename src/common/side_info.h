// SPDX-License-Identifier: BSD-2-Clause
// Band-indexed side information of one frame, as the layered decoder leaves
// it for the spectral tools. Band entries are indexed b = g x max_sfb + sfb
// (window group g, scalefactor band sfb).
#pragma once

#include <cstdint>

#include "common/frame_geometry.h"

namespace kqbsac {

struct SideInfo {
    uint8_t ms_mode = 0;  // 0 off, 1 per-band flags, 2 all bands
    uint8_t ms_used[kMaxBandEntries] = {};
    uint8_t intensity_mode[kMaxBandEntries] = {};  // 0 none, 1 in phase, 2 out of phase
    uint8_t stereo_info_coded[kMaxBandEntries] = {};
    // Per band: the scalefactor, intensity position or noise energy.
    int32_t scalefactor[kMaxChannels][kMaxBandEntries] = {};
    int32_t noise_flag[kMaxChannels][kMaxBandEntries] = {};
    int32_t noise_mode[kMaxBandEntries] = {};
    int32_t noise_energy_base[kMaxChannels] = {};  // per frame, for inspection
    // Per coding band: cband_si << 8 | msb_plane(cband_si).
    uint16_t cband_info[kMaxChannels][kMaxWindowGroups][kCbandsPerGroup] = {};
};

}  // namespace kqbsac
