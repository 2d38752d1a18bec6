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
inline constexpr int kMaxBandEntries = 136;  // window groups x max_sfb entries

}  // namespace kqbsac
