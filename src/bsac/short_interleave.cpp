// SPDX-License-Identifier: BSD-2-Clause
// Short-window spectra between window order and the group-interleaved
// order of the layers (short_interleave.h), four coefficients at a time.
#include "bsac/short_interleave.h"

#include <algorithm>
#include <cstring>

namespace kqbsac {
namespace {

constexpr int32_t kUnit = 4;  // coefficients that stay together
constexpr int32_t kUnitsPerWindow = kShortLen / kUnit;

// Calls move(window_pos, group_pos) for every unit of every window of the
// header's groups, for one channel.
template <class Move>
void for_each_unit(const FrameHeader &h, Move move) {
    const int32_t groups = frame_window_groups(h);
    int32_t first = 0;
    for (int g = 0; g < groups; ++g) {
        const int32_t len = h.window_group_length[g];
        for (int w = 0; w < len; ++w)
            for (int u = 0; u < kUnitsPerWindow; ++u)
                move((first + w) * kShortLen + u * kUnit,
                     first * kShortLen + interleaved_index(u * kUnit, w, len));
        first += len;
    }
}

// The units of kChannels channels, all channels of a unit together.
template <int kChannels>
void deinterleave_channels(const FrameHeader &h, const int32_t src[kMaxChannels][kFrameLen],
                           int32_t dst[kMaxChannels][kFrameLen]) {
    for_each_unit(h, [&](int32_t window_pos, int32_t group_pos) {
        for (int ch = 0; ch < kChannels; ++ch)
            std::memcpy(dst[ch] + window_pos, src[ch] + group_pos, kUnit * sizeof(int32_t));
    });
}

}  // namespace

// Both channels of a stereo frame move in the same walk over the units.
void deinterleave_short_spectrum(const FrameHeader &h, const int32_t src[kMaxChannels][kFrameLen],
                                 int32_t dst[kMaxChannels][kFrameLen]) {
    static_assert(kMaxChannels == 2);
    if (frame_channels(h) == 2)
        deinterleave_channels<2>(h, src, dst);
    else
        deinterleave_channels<1>(h, src, dst);
}

void interleave_short_spectrum(const FrameHeader &h, const int32_t src[kMaxChannels][kFrameLen],
                               int32_t dst[kMaxChannels][kFrameLen]) {
    const int32_t channels = frame_channels(h);
    for (int ch = 0; ch < channels; ++ch)
        for_each_unit(h, [&](int32_t window_pos, int32_t group_pos) {
            std::memcpy(dst[ch] + group_pos, src[ch] + window_pos, kUnit * sizeof(int32_t));
        });
}

}  // namespace kqbsac
