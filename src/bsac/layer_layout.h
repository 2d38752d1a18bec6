// SPDX-License-Identifier: BSD-2-Clause
// Layer structure and bit layout of a BSAC frame: which window group and
// coefficients every layer adds, and where each layer's data begins. The
// decoder and the stream writer both run this code, so they cannot drift.
#pragma once

#include <cstdint>

#include "common/frame_header.h"
#include "tables/band_tables.h"

namespace kqbsac {

inline constexpr int kLayerRecords = 100;     // records of the budget table
inline constexpr int kMaxDecodedLayers = 64;  // arithmetic-decoder slots
// Layer k of the budget table is a frame at (kBaseLayerKbps + k) kbit/s per
// channel; a target rate a asks for the layers up to a - kBaseLayerKbps.
inline constexpr int32_t kBaseLayerKbps = 16;

struct LayerInfo {
    int32_t group = 0;
    int32_t spec_end = 0;
    int32_t cband_end = 0;
    int32_t sfb_end = 0;
    int32_t last_in_cband = 0;
    int32_t start_bit = 0;
    int32_t si_bits = 0;
    int32_t leftover_bits = 0;
    int32_t segment_pos = 0;
    int32_t budget_bits = 0;  // frame size in bits at (16 + index) kbit/s per channel
};

struct LayerRange {
    int32_t spec_start = 0;
    int32_t sfb_start = 0;
    int32_t cband_start = 0;
    int32_t spec_end = 0;
    int32_t cband_end = 0;
    int32_t sfb_end = 0;
    int32_t refine_start = 0;
    int32_t refine_end = 0;
};

// What the layout keeps from one frame to the next: a frame reuses the
// previous layer structure when it has long windows as that one had, or
// short windows grouped as that one's were, and none of the other fields
// the structure depends on changed since; a long-window frame keeps row 0
// of the scaled band offsets unless a short-window frame came between. A
// default cache keeps nothing.
struct LayoutCache {
    int32_t structure_window_sequence = -1;  // of the frame the structure was made for
    int32_t base_band = -1;
    int32_t max_sfb = -1;
    int32_t top_layer = -1;
    int32_t window_groups = 0;  // short windows: the grouping
    int32_t window_group_length[kMaxWindowGroups] = {};
    int32_t base_layer_count = 0;
    int32_t offsets_window_sequence = -1;  // of the frame the offsets were made for
};

// Zeroes the 100 records and fills budget_bits for a stream.
void build_layer_budget(int32_t sampling_rate, int32_t channels, int32_t frame_len,
                        LayerInfo layers[kLayerRecords]);

// Band offsets per window group in the group's coefficient order.
void build_scaled_band_offsets(const FrameHeader &h, const BandTables &bands, LayoutCache *cache,
                               int32_t scaled_band_offsets[kMaxWindowGroups][kBandOffsets]);

// Fills the structure members of all 100 records; returns base_layer_count.
int32_t compute_layer_structure(const FrameHeader &h, LayoutCache *cache,
                                const int32_t scaled_band_offsets[kMaxWindowGroups][kBandOffsets],
                                int32_t num_swb, LayerInfo layers[kLayerRecords]);

// The first window group whose coefficients layers [0, count) do not
// carry up to the end of band max_sfb, or -1 when they carry every group's;
// reach[g] receives where they end in group g.
int32_t group_short_of_max_sfb(const FrameHeader &h,
                               const int32_t scaled_band_offsets[kMaxWindowGroups][kBandOffsets],
                               const LayerInfo layers[kLayerRecords], int32_t count,
                               int32_t reach[kMaxWindowGroups]);

// The bits of the frame that layer i's data takes, read in layer order:
// up to the next layer's start, nothing when that start is not behind its
// own (the layout may leave layers overlapping).
inline int32_t layer_data_bits(const LayerInfo layers[kLayerRecords], int32_t i) {
    const int32_t size = layers[i + 1].start_bit - layers[i].start_bit;
    return size > 0 ? size : 0;
}

// Fills si_bits and start_bit, given the byte-aligned layer start b.
void compute_layer_positions(const FrameHeader &h, LayerInfo layers[kLayerRecords],
                             int32_t base_layer_count, int32_t b);

}  // namespace kqbsac
