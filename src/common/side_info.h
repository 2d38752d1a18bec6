// SPDX-License-Identifier: BSD-2-Clause
// Band-indexed side information of one frame, as the layered decoder leaves
// it for the spectral tools. Band entries are indexed b = g x max_sfb + sfb
// (window group g, scalefactor band sfb).
#pragma once

#include <cstdint>

namespace kqbsac {

struct SideInfo {
    uint8_t ms_mode = 0;  // 0 off, 1 per-band flags, 2 all bands
    uint8_t ms_used[136] = {};
    uint8_t intensity_mode[136] = {};  // 0 none, 1 in phase, 2 out of phase
    uint8_t stereo_info_coded[136] = {};
    int32_t scalefactor[2][136] = {};  // scalefactor, intensity position or noise energy
    int32_t noise_flag[2][136] = {};
    int32_t noise_mode[136] = {};
    int32_t noise_energy_base[2] = {};   // per frame, for inspection
    uint16_t cband_info[2][8][32] = {};  // cband_si << 8 | msb_plane(cband_si)
};

}  // namespace kqbsac
