// SPDX-License-Identifier: BSD-2-Clause
// Scalefactor band tables of the supported sampling rates: band start
// offsets of 1024-sample long and 128-sample short windows, band counts,
// and the sampling-rate index that the TNS limits are keyed by.
#pragma once

#include <cstdint>

namespace kqbsac {

struct BandTables {
    const int16_t *swb_offset_long = nullptr;   // num_swb_long + 1 entries, last 1024
    const int16_t *swb_offset_short = nullptr;  // num_swb_short + 1 entries, last 128
    int32_t frame_len = 0;                      // 1024
    int32_t short_len = 0;                      // 128
    int32_t num_swb_long = 0;
    int32_t num_swb_short = 0;
    int32_t sf_index = 0;  // index into kSampleRates
};

// The sampling-rate index table of MPEG-4 Audio (entries 0 to 11).
inline constexpr int32_t kSampleRates[12] = {96000, 88200, 64000, 48000, 44100, 32000,
                                             24000, 22050, 16000, 12000, 11025, 8000};

// True for the eleven rates from 8000 to 48000 Hz that have band tables.
bool has_band_tables(int32_t sampling_rate);

// Fills the band tables for a sampling rate. Rates outside the rate table
// take index 3 (48000 Hz) for sf_index and the band counts; rates without
// offset tables leave the offset pointers null.
void build_band_tables(int32_t sampling_rate, int32_t frame_len, BandTables *bands);

}  // namespace kqbsac
