// SPDX-License-Identifier: BSD-2-Clause
// Perceptual noise substitution. Each noise band is filled with the high
// halves of successive states of a linear congruential generator and then
// scaled so that its energy follows the band's noise energy ne, using an
// integer inverse square root. The generator state (a running state and a
// saved state per band entry) is process-wide: zero at load, never reset,
// shared by all decoder instances, and guarded by one lock so that
// instances on different threads may decode at the same time.
//
// Long windows fill band entry sfb over the long band layout. Short windows
// fill every window of every group: window w of group g, band sfb, entry
// b = g x max_sfb + sfb, normalised per window; channels in order, then
// groups, windows and bands ascending.
#include "spectral/noise_substitution.h"

#include <mutex>

#include "common/fixed_point.h"
#include "spectral/for_each_band.h"
#include "tables/dequant_tables.h"

namespace kqbsac {

namespace {

std::mutex g_noise_lock;
NoiseGeneratorState g_noise;  // guarded by g_noise_lock

// Noise for one band: noise_mode 0 takes fresh values from the running
// state and remembers in band_seed where they started; a non-zero mode
// continues the sequence saved for the entry.
void fill_noise_band(int32_t *values, int32_t count, int32_t b, int32_t noise_mode, int32_t ne) {
    uint32_t *state = &g_noise.noise_seed;
    if (noise_mode != 0) {
        state = &g_noise.band_seed[b];
    } else {
        g_noise.band_seed[b] = g_noise.noise_seed;
    }
    uint32_t s = *state;
    for (int32_t k = 0; k < count; ++k) values[k] = static_cast<int32_t>(next_noise(&s)) >> 16;
    *state = s;
    normalize_noise_band(values, count, ne);
}

}  // namespace

uint32_t next_noise(uint32_t *state) {
    *state = *state * 1664525u + 1013904223u;
    return *state;
}

int32_t inverse_sqrt_q29(int32_t a) {
    // Start from 3 - 2x (Q29), then four Newton steps y (3 - x y^2) / 2;
    // 0x3000000 is 3 in Q24.
    int32_t b = add32(shl(hi(a, -(1 << 30)), 2), 0x60000000);
    for (int k = 0; k < 4; ++k) b = shl(hi(b, shl(sub32(0x3000000, hi(a, hi(b, b))), 2)), 5);
    if (static_cast<uint32_t>(b) & 0xC0000000u) return 0x3FFFFFFF;
    return b;
}

void normalize_noise_band(int32_t *values, int32_t count, int32_t ne) {
    if (count <= 0) return;
    uint32_t e = 0;
    for (int32_t k = 0; k < count; ++k)
        e += static_cast<uint32_t>((static_cast<int64_t>(values[k]) * values[k]) >> 8);
    if (e == 0) return;
    // Even normalising shift so that 2^28 <= a < 2^30. Noise bands keep e
    // below 2^29; the clamp only guards other input.
    int s = (clz32(e) - 2) & ~1;
    if (s < 0) s = 0;
    const int32_t a = static_cast<int32_t>(e << s);
    const int32_t g = inverse_sqrt_q29(a);
    const int32_t k1 = (30 - s) / 2 + 33;
    const int h = clz32(static_cast<uint32_t>(g));
    const int32_t gn = h == 0 ? g : shl(g, h - 1);
    const int32_t m = hi(IntensityScaleTable[ne & 3], gn);
    const int32_t x = (ne >> 2) - k1 - (h - 1) + 39;
    if (x > 0) {
        const int up = x < 16 ? x : 16;
        for (int32_t k = 0; k < count; ++k) values[k] = hi(shl(values[k], up), m);
    } else {
        const int down = -x < 31 ? -x : 31;
        for (int32_t k = 0; k < count; ++k) values[k] = hi(values[k], m) >> down;
    }
}

void apply_noise_substitution(const FrameHeader &h, int32_t spectrum[kMaxChannels][kFrameLen],
                              const SideInfo &side, const BandTables &bands) {
    // The noise arrays are only written in frames with noise substitution.
    if (h.pns_data_present == 0) return;
    const int32_t channels = frame_channels(h);
    std::lock_guard<std::mutex> lock(g_noise_lock);
    for (int32_t ch = 0; ch < channels; ++ch) {
        int32_t *spec = spectrum[ch];
        for_each_band(h, bands, [&](int32_t b, int32_t first, int32_t end) {
            if (side.noise_flag[ch][b] == 0) return;
            fill_noise_band(spec + first, end - first, b, side.noise_mode[b],
                            side.scalefactor[ch][b]);
        });
    }
}

NoiseGeneratorState noise_state_for_test() {
    std::lock_guard<std::mutex> lock(g_noise_lock);
    return g_noise;
}

void set_noise_state_for_test(const NoiseGeneratorState &state) {
    std::lock_guard<std::mutex> lock(g_noise_lock);
    g_noise = state;
}

}  // namespace kqbsac
