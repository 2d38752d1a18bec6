// SPDX-License-Identifier: BSD-2-Clause
// Perceptual noise substitution: noise bands are filled from a process-wide
// linear congruential generator and scaled to the transmitted energy.
#pragma once

#include <cstdint>

#include "common/frame_header.h"
#include "common/side_info.h"
#include "tables/band_tables.h"

namespace kqbsac {

// Fills the noise bands of every channel (frames with pns_data_present
// only). The generator state is shared by all decoder instances; calls from
// different threads are serialised.
void apply_noise_substitution(const FrameHeader &h, int32_t spectrum[kMaxChannels][kFrameLen],
                              const SideInfo &side, const BandTables &bands);

// One step of the generator: state x 1664525 + 1013904223 mod 2^32.
uint32_t next_noise(uint32_t *state);

// Scales count values in place to a band energy of 2^(ne/2) in spectral units.
void normalize_noise_band(int32_t *values, int32_t count, int32_t ne);

// About 2^29 / sqrt(a / 2^30) for 2^28 <= a < 2^30.
int32_t inverse_sqrt_q29(int32_t a);

// The process-wide generator state: the running state and one saved state
// per band entry.
struct NoiseGeneratorState {
    uint32_t noise_seed = 0;
    uint32_t band_seed[kMaxBandEntries] = {};
};

// Test support: read or replace the generator state (under the same lock).
NoiseGeneratorState noise_state_for_test();
void set_noise_state_for_test(const NoiseGeneratorState &state);

}  // namespace kqbsac
