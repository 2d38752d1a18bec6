// SPDX-License-Identifier: BSD-2-Clause
// The layer walk of a frame, written once for the decoder and the stream
// writer. Layer by layer it widens the layer's window group, gives the
// layer its bit budget (a fresh codeword at each segment start with
// sba_mode 1, else the bits that the layers so far have left), codes the
// coding-band and scalefactor-band side information, the new coefficients
// bit-plane by bit-plane, and spends what remains on refinement (sba_mode
// 0) or parks it for the second pass (sba_mode 1), which resumes every
// parked segment and refines from coefficient 0 of every group.
//
// A coder policy `Coder` supplies what differs between the two directions:
//   open_codeword(i)          a codeword starts at layer i (sba_mode 0: i = 0, once)
//   continue_codeword(i)      layer i continues the current codeword
//   symbol(site, model, bits) one side-information symbol (side_info_syntax.h)
//   new_coefficients(g, top, lowest, budget) -> bits used
//   refine(mode, budget)      -> bits used
//   park_codeword(i)          layer i ends a segment with bits to spare
//   resume_codeword(i)        pass 2 continues the segment parked at layer i
//   failed()                  true once the coder cannot go on
// The decoder's policy reads, the writer's (in the writer, not in the
// library) chooses values and encodes; both see the same budgets and stop
// at the same symbols.
#pragma once

#include <cstdint>
#include <cstring>

#include "bsac/bsac_state.h"
#include "bsac/layer_layout.h"
#include "bsac/side_info_syntax.h"
#include "common/frame_geometry.h"
#include "common/frame_header.h"
#include "common/side_info.h"

namespace kqbsac {

// The frame a layer walk works on.
struct LayerWalk {
    const FrameHeader *h = nullptr;
    LayerInfo *layers = nullptr;  // the layout (leftover_bits written)
    BsacState *st = nullptr;      // ranges, coefficient records, window starts
    SideInfo *side = nullptr;
    int32_t base_count = 0;  // base sub-layers
    int32_t count = 0;       // layers walked: base_count + enhancement layers
    int32_t channels = 1;
    int32_t groups = 1;
};

// Step 1, clear: the per-frame state of the layered coding (ranges,
// coefficient records, quad bounds, the spectrum in spec[ch], the band
// side information the layers fill) and the first window of every group.
void clear_layer_state(const FrameHeader &h, int32_t channels, int32_t groups, BsacState *st,
                       SideInfo *side, int32_t *const spec[kMaxChannels]);

// Step 2, validate: false when the window groups do not cover exactly the
// eight short windows (every coefficient index rests on that).
bool window_groups_valid(const FrameHeader &h, int32_t groups);

// Gives the coefficients that a layer brings into group g their plane
// count from their coding band, raising the quad bounds of the bit-plane
// walks to match; returns the highest (0 if none).
int32_t bring_in_coefficients(BsacState *st, const SideInfo &side, int32_t channels, int32_t g,
                              const LayerRange &range);

// The end of refinement for the group of layer i: short-window base
// sub-layers keep the group's base end, long-window base sub-layers refine
// up to the end of the whole base layer.
void set_refine_end(const LayerWalk &f, BsacState *st, int32_t i);

// Every short-window group's refinement end at its base end (0 for a
// group without base sub-layers).
void set_base_refine_ends(const LayerWalk &f, BsacState *st);

// Layer i's group range moves on to the coefficients, coding bands and
// scalefactor bands the layer adds.
inline void advance_range(LayerRange &range, const LayerInfo &layer) {
    range.spec_start = range.spec_end;
    range.sfb_start = range.sfb_end;
    range.cband_start = range.cband_end;
    range.spec_end = layer.spec_end;
    range.cband_end = layer.cband_end;
    range.sfb_end = layer.sfb_end;
}

// Step 4, pass 1: every layer's side information and new coefficients.
template <class Coder>
void layers_pass1(const LayerWalk &f, Coder &c) {
    const FrameHeader &h = *f.h;
    BsacState *st = f.st;
    LayerInfo *layers = f.layers;
    for (int i = 0; i < kLayerRecords; ++i) layers[i].leftover_bits = 0;
    int32_t budget = 0;
    if (!h.sba_mode) c.open_codeword(0);
    if (h.window_sequence == EIGHT_SHORT_SEQUENCE) set_base_refine_ends(f, st);
    if (h.pns_data_present) {
        std::memset(f.side->noise_flag, 0, sizeof f.side->noise_flag);
        std::memset(f.side->noise_mode, 0, sizeof f.side->noise_mode);
    }
    int32_t first_noise_band[kMaxChannels] = {1, 1};

    for (int i = 0; i < f.count && !c.failed(); ++i) {
        const LayerInfo &layer = layers[i];
        const int32_t g = layer.group;
        LayerRange &range = st->ranges[g];
        advance_range(range, layer);
        set_refine_end(f, st, i);

        const int32_t size = layers[i + 1].start_bit - layer.start_bit;
        if (h.sba_mode && (i == 0 || layers[i - 1].last_in_cband)) {
            // A new segment: a fresh codeword at the segment's position.
            c.open_codeword(i);
            budget = size - 1;
        } else {
            c.continue_codeword(i);
            budget += size;
        }

        if (budget <= 0) {
            // No bits for this layer: its coefficients still take their
            // plane counts, so later refinement knows where they stand.
            bring_in_coefficients(st, *f.side, f.channels, g, range);
            continue;
        }

        budget -= code_cband_si(c, f.side, h, range, g);
        const int32_t top_plane = bring_in_coefficients(st, *f.side, f.channels, g, range);
        const bool base = i < f.base_count;
        const int32_t *model = base ? h.base_scf_model : h.enh_scf_model;
        if (h.pns_data_present)
            budget -= code_side_info_pns(c, f.side, h, range, model, first_noise_band, g);
        else
            budget -= code_side_info(c, f.side, h, range, model, g);
        const int32_t lowest_plane = base ? h.base_snf_thr : 1;
        budget -= c.new_coefficients(g, top_plane, lowest_plane, budget);

        if (h.sba_mode) {
            if (layer.last_in_cband && budget > 0) {
                // The segment ends with bits to spare: park it for pass 2.
                layers[i].leftover_bits = budget;
                c.park_codeword(i);
            }
        } else if (budget > 0) {
            budget -= c.refine(1, budget);
        }
    }
}

// Between the passes: refinement starts again from coefficient 0 of every
// group, up to the base ends.
void rewind_ranges(const LayerWalk &f);

// Step 5, pass 2 (sba_mode 1): resume every segment that has bits left;
// they refine from coefficient 0 of every group, then the coefficients of
// the following layers, one layer at a time.
template <class Coder>
void layers_pass2(const LayerWalk &f, Coder &c) {
    BsacState *st = f.st;
    const LayerInfo *layers = f.layers;
    for (int i = 0; i < f.count && !c.failed(); ++i) {
        set_refine_end(f, st, i);
        if (layers[i].leftover_bits <= 0) continue;
        int32_t left = layers[i].leftover_bits;
        c.resume_codeword(i);
        left -= c.refine(2, left);
        for (int g = 0; g < f.groups; ++g) st->ranges[g].refine_start = st->ranges[g].refine_end;
        for (int j = i + 1; j < f.count && left > 0; ++j) {
            LayerRange &next = st->ranges[layers[j].group];
            next.refine_start = next.refine_end;
            next.refine_end = layers[j].spec_end;
            left -= c.refine(1, left);
        }
    }
}

// Both passes over a frame whose layout is in place.
template <class Coder>
void walk_layers(const LayerWalk &f, Coder &c) {
    layers_pass1(f, c);
    rewind_ranges(f);
    if (f.h->sba_mode && !c.failed()) layers_pass2(f, c);
}

}  // namespace kqbsac
