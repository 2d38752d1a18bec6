// SPDX-License-Identifier: BSD-2-Clause
// Intensity stereo: channel 1 of an intensity band is channel 0 scaled by
// 2^(-pos/4), pos being the band's intensity position, rounded towards
// minus infinity. Mode 1 keeps the sign (in phase), mode 2 negates the
// scaled band (out of phase), so both modes round alike up to the sign.
// In a frame with noise substitution, a band whose channel-1 noise flag is
// set holds noise and is left alone. Results beyond 32 bits saturate.
#include "common/fixed_point.h"
#include "spectral/for_each_band.h"
#include "spectral/stereo.h"
#include "tables/dequant_tables.h"

namespace kqbsac {

namespace {

// Positions beyond this bound scale every non-zero value to 0, -1 or
// saturation either way; clamping keeps the octave shift small.
constexpr int32_t kMaxPosition = 400;

}  // namespace

void apply_intensity_stereo(const FrameHeader &h, int32_t spectrum[kMaxChannels][kFrameLen],
                            const SideInfo &side, const BandTables &bands) {
    const int32_t *left = spectrum[0];
    int32_t *right = spectrum[1];
    const bool noise_possible = h.pns_data_present != 0;
    for_each_band(h, bands, [&](int32_t b, int32_t first, int32_t end) {
        const uint8_t mode = side.intensity_mode[b];
        if (mode == 0) return;
        if (noise_possible && side.noise_flag[1][b] != 0) return;
        int32_t pos = side.scalefactor[1][b];
        pos = pos < -kMaxPosition ? -kMaxPosition : (pos > kMaxPosition ? kMaxPosition : pos);
        const int32_t e = -pos;
        const int32_t t = IntensityScaleTable[e & 3];
        const int32_t octave_shift = -(e >> 2);  // right shift count; negative shifts left
        for (int32_t p = first; p < end; ++p) {
            const int64_t v = (static_cast<int64_t>(left[p]) * t) >> 30;
            const int32_t y = shift_sat32(v, octave_shift);
            right[p] = mode == 2 ? (y == INT32_MIN ? INT32_MAX : -y) : y;
        }
    });
}

}  // namespace kqbsac
