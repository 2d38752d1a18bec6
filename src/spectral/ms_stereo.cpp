// SPDX-License-Identifier: BSD-2-Clause
// M/S stereo: bands marked in ms_used carry sum and difference; they become
// left = m + s and right = m - s, in 32-bit two's complement without
// halving.
#include "common/fixed_point.h"
#include "spectral/for_each_band.h"
#include "spectral/stereo.h"

namespace kqbsac {

void apply_ms_stereo(const FrameHeader &h, int32_t spectrum[kMaxChannels][kFrameLen],
                     const SideInfo &side, const BandTables &bands) {
    int32_t *left = spectrum[0];
    int32_t *right = spectrum[1];
    for_each_band(h, bands, [&](int32_t b, int32_t first, int32_t end) {
        if (side.ms_used[b] == 0) return;
        for (int32_t p = first; p < end; ++p) {
            const int32_t l = left[p];
            const int32_t r = right[p];
            left[p] = add32(l, r);
            right[p] = sub32(l, r);
        }
    });
}

}  // namespace kqbsac
