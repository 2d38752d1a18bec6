// SPDX-License-Identifier: BSD-2-Clause
// The geometry of a frame: transform lengths, windows and groups, bands,
// coding bands and quads, and the channel count. These constants size
// every per-frame array of the decoder and the writer.
#pragma once

#include <cstdint>

namespace kqbsac {

inline constexpr int32_t kMaxChannels = 2;
inline constexpr int32_t kFrameLen = 1024;   // coefficients and samples per channel
inline constexpr int32_t kShortLen = 128;    // coefficients of one short window
inline constexpr int32_t kShortWindows = 8;  // windows of an eight-short frame
inline constexpr int32_t kMaxWindowGroups = 8;
inline constexpr int32_t kMaxSfb = 51;                // scalefactor bands of the largest table
inline constexpr int32_t kBandOffsets = kMaxSfb + 1;  // band start offsets and the end
inline constexpr int32_t kQuads = kFrameLen / 4;      // groups of four coefficients
inline constexpr int32_t kMaxBandEntries = 136;       // window groups x max_sfb entries
inline constexpr int32_t kCbandLen = 32;              // coefficients of a coding band
inline constexpr int32_t kCbandsPerGroup = 32;        // coding bands of a window group

}  // namespace kqbsac
