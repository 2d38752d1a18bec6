// SPDX-License-Identifier: BSD-2-Clause
// The steps of the layer engine that do not depend on the coding direction
// or the instruction-set level (layer_engine.h, layer_frame.h): preparing
// the frame, bringing coefficients in, and the refinement ends.
#include "bsac/layer_engine.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <type_traits>

namespace kqbsac {

LayerFrame prepare_layer_frame(const FrameHeader &h, LayerInfo *layers, BsacState *st,
                               SideInfo *side, int32_t *const spec[kMaxChannels]) {
    LayerFrame f;
    f.h = &h;
    f.layers = layers;
    f.st = st;
    f.side = side;
    f.spectrum[0] = spec[0];
    f.spectrum[1] = spec[1];
    f.channels = frame_channels(h);
    f.groups = frame_window_groups(h);
    const int32_t channels = f.channels;
    const int32_t groups = f.groups;
    const bool is_short = h.window_sequence == EIGHT_SHORT_SEQUENCE;
    std::fill(std::begin(st->ranges), std::end(st->ranges), LayerRange{});
    // A fresh coefficient record is all zeros; clearing the records as
    // bytes lets the compiler use its widest stores.
    static_assert(std::is_trivially_copyable_v<CoefState>);
    std::memset(st->coef, 0, sizeof st->coef);
    std::memset(st->quad_planes, 0, sizeof st->quad_planes);
    st->quad_planes_kept = 1;
    for (int ch = 0; ch < channels; ++ch) {
        std::memset(spec[ch], 0, kFrameLen * sizeof(int32_t));
        std::fill(std::begin(st->quad[ch]), std::end(st->quad[ch]), QuadContext{});
        std::memset(side->scalefactor[ch], 0, sizeof side->scalefactor[ch]);
        if (is_short) {
            std::memset(side->cband_info[ch], 0, sizeof side->cband_info[ch]);
        } else {
            std::memset(side->cband_info[ch][0], 0, sizeof side->cband_info[ch][0]);
        }
    }
    if (channels == 2) std::memset(side->stereo_info_coded, 0, sizeof side->stereo_info_coded);
    side->noise_energy_base[0] = side->noise_energy_base[1] = 0;
    for (int g = 0, w = 0; g < kMaxWindowGroups; ++g) {
        st->window_start[g] = std::min(w, kShortWindows - 1);
        if (g < groups) w += is_short ? h.window_group_length[g] : 1;
    }
    return f;
}

int32_t bring_in_coefficients(const LayerFrame &f, int32_t g, const LayerRange &range) {
    BsacState *const st = f.st;
    const SideInfo &side = *f.side;
    const int32_t channels = f.channels;
    // Two channels at most: their two records of a position are one 64-bit
    // word.
    static_assert(kMaxChannels == 2);
    // Both channels share the coding-band grid, so one pass over the
    // positions sets the planes_left byte of both records of a position
    // with one masked 64-bit write (the two records are adjacent), a loop
    // the compiler vectorises.
    static_assert(sizeof(CoefState) == 4 && offsetof(CoefState, planes_left) == 3);
    int32_t top = 0;
    const int32_t base = st->window_start[g] * kShortLen;
    const int32_t end = std::min(range.spec_end, kFrameLen - base);
    // The planes_left bytes of a position's two records, little-endian.
    constexpr uint64_t kPlanesBytes = 0xFF000000FF000000ull;
    const uint64_t keep = channels == 2 ? ~kPlanesBytes : ~0xFF000000ull;
    // One coding band at a time: its coefficients share the plane count.
    for (int32_t j = std::max(range.spec_start, 0); j < end;) {
        const int32_t band_end = std::min(end, (j | (kCbandLen - 1)) + 1);
        const uint32_t p0 = side.cband_info[0][g][j / kCbandLen] & 0xFF;
        const uint32_t p1 = channels == 2 ? side.cband_info[1][g][j / kCbandLen] & 0xFF : 0;
        const uint64_t planes = static_cast<uint64_t>(p0) << 24 | static_cast<uint64_t>(p1) << 56;
        const int32_t most = static_cast<int32_t>(std::max(p0, p1));
        const uint8_t bound_planes = static_cast<uint8_t>(std::min(most, 16));
        for (int32_t q = (base + j) >> 2; q <= (base + band_end - 1) >> 2; ++q)
            st->quad_planes[q] = std::max(st->quad_planes[q], bound_planes);
        CoefState(*const coef)[kMaxChannels] = st->coef + base;
        for (; j < band_end; ++j) {
            uint64_t both;
            std::memcpy(&both, coef[j], sizeof both);
            both = (both & keep) | planes;
            std::memcpy(static_cast<void *>(coef[j]), &both, sizeof both);
        }
        top = std::max(top, most);
    }
    return top;
}

void set_refine_end(const LayerFrame &f, int32_t i) {
    const LayerInfo *layers = f.layers;
    LayerRange &range = f.st->ranges[layers[i].group];
    if (f.h->window_sequence == EIGHT_SHORT_SEQUENCE) {
        if (i >= f.base_count) range.refine_end = layers[i].spec_end;
    } else {
        range.refine_end =
            i < f.base_count ? layers[f.base_count - 1].spec_end : layers[i].spec_end;
    }
}

void set_base_refine_ends(const LayerFrame &f) {
    for (int g = 0; g < f.groups; ++g) f.st->ranges[g].refine_end = 0;
    for (int i = 0; i < f.base_count; ++i)
        f.st->ranges[f.layers[i].group].refine_end = f.layers[i].spec_end;
}

void rewind_ranges(const LayerFrame &f) {
    for (int g = 0; g < f.groups; ++g) f.st->ranges[g].spec_start = 0;
    if (f.h->window_sequence == EIGHT_SHORT_SEQUENCE) set_base_refine_ends(f);
}

}  // namespace kqbsac
