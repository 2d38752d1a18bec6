// SPDX-License-Identifier: BSD-2-Clause
// Band offset tables (see band_tables.h).
#include "tables/band_tables.h"

namespace kqbsac {

namespace {
// Each offset table holds one entry more than its band count, so band s spans offset[s] up to but
// excluding offset[s + 1], and the last entry closes the last band at the window length. Entries
// must stay ascending multiples of four, because the vector dequantiser steps in fours and passes
// any remainder to the scalar code.
constexpr int16_t kSwbLong48[50] = {
    0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 48, 56, 64, 72, 80,
    88, 96, 108, 120, 132, 144, 160, 176, 196, 216, 240, 264, 292, 320, 352, 384,
    416, 448, 480, 512, 544, 576, 608, 640, 672, 704, 736, 768, 800, 832, 864, 896,
    928, 1024,
};

// Same as the 48 kHz layout up to 928; the final 96 coefficients are then three bands of 32
// instead of one, hence 51 bands rather than 49.
constexpr int16_t kSwbLong32[52] = {
    0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 48, 56, 64, 72, 80,
    88, 96, 108, 120, 132, 144, 160, 176, 196, 216, 240, 264, 292, 320, 352, 384,
    416, 448, 480, 512, 544, 576, 608, 640, 672, 704, 736, 768, 800, 832, 864, 896,
    928, 960, 992, 1024,
};

constexpr int16_t kSwbLong24[48] = {
    0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 52, 60, 68, 76,
    84, 92, 100, 108, 116, 124, 136, 148, 160, 172, 188, 204, 220, 240, 260, 284,
    308, 336, 364, 396, 432, 468, 508, 552, 600, 652, 704, 768, 832, 896, 960, 1024,
};

constexpr int16_t kSwbLong16[44] = {
    0, 8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88, 100, 112, 124, 136,
    148, 160, 172, 184, 196, 212, 228, 244, 260, 280, 300, 320, 344, 368, 396, 424,
    456, 492, 532, 572, 616, 664, 716, 772, 832, 896, 960, 1024,
};

constexpr int16_t kSwbLong8[41] = {
    0, 12, 24, 36, 48, 60, 72, 84, 96, 108, 120, 132, 144, 156, 172, 188,
    204, 220, 236, 252, 268, 288, 308, 328, 348, 372, 396, 420, 448, 476, 508, 544,
    580, 620, 664, 712, 764, 820, 880, 944, 1024,
};

constexpr int16_t kSwbShort48[15] = {
    0, 4, 8, 12, 16, 20, 28, 36, 44, 56, 68, 80, 96, 112, 128,
};

constexpr int16_t kSwbShort24[16] = {
    0, 4, 8, 12, 16, 20, 24, 28, 36, 44, 52, 64, 76, 92, 108, 128,
};

constexpr int16_t kSwbShort16[16] = {
    0, 4, 8, 12, 16, 20, 24, 28, 32, 40, 48, 60, 72, 88, 108, 128,
};

constexpr int16_t kSwbShort8[16] = {
    0, 4, 8, 12, 16, 20, 24, 28, 36, 44, 52, 60, 72, 88, 108, 128,
};

// Indexed like kSampleRates and tied to the array sizes: index 3 gives 49 bands for the 50 entries
// of kSwbLong48. Entries 0 to 2 have counts but no offset table here.
constexpr int32_t kNumSwbLong[12] = {41, 41, 47, 49, 49, 51, 47, 47, 43, 43, 43, 40};
constexpr int32_t kNumSwbShort[12] = {12, 12, 12, 14, 14, 14, 15, 15, 15, 15, 15, 15};

}  // namespace

bool has_band_tables(int32_t sampling_rate) {
    // Starts at 3 because the rates before it, 96000, 88200 and 64000, have no case in the switch
    // of build_band_tables.
    for (int i = 3; i < 12; ++i)
        if (kSampleRates[i] == sampling_rate) return true;
    return false;
}

void build_band_tables(int32_t sampling_rate, int32_t frame_len, BandTables *bands) {
    bands->frame_len = frame_len;
    bands->short_len = frame_len / 8;
    int32_t index = 3;
    for (int i = 0; i < 12; ++i) {
        if (kSampleRates[i] == sampling_rate) {
            index = i;
            break;
        }
    }
    bands->sf_index = index;
    bands->num_swb_long = kNumSwbLong[index];
    bands->num_swb_short = kNumSwbShort[index];
    // Null marks a rate without a layout, and for_each_window returns early on it. The counts are
    // non-zero even then (96000 gives 41 and 12), so they cannot serve as that test.
    bands->swb_offset_long = nullptr;
    bands->swb_offset_short = nullptr;
    switch (sampling_rate) {
    case 44100:
    case 48000:
        bands->swb_offset_long = kSwbLong48;
        bands->swb_offset_short = kSwbShort48;
        break;
    case 32000:
        bands->swb_offset_long = kSwbLong32;
        bands->swb_offset_short = kSwbShort48;
        break;
    case 22050:
    case 24000:
        bands->swb_offset_long = kSwbLong24;
        bands->swb_offset_short = kSwbShort24;
        break;
    case 11025:
    case 12000:
    case 16000:
        bands->swb_offset_long = kSwbLong16;
        bands->swb_offset_short = kSwbShort16;
        break;
    case 8000:
        bands->swb_offset_long = kSwbLong8;
        bands->swb_offset_short = kSwbShort8;
        break;
    default:
        break;
    }
}

}  // namespace kqbsac
