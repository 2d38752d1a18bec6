// SPDX-License-Identifier: BSD-2-Clause
// The layer engine: the walk over a frame's layers, written once for the
// decoder and the stream writer. Layer by layer it widens the layer's
// window group, gives the layer its bit budget (a fresh codeword at each
// segment start with sba_mode 1, else the bits that the layers so far have
// left), codes the coding-band and scalefactor-band side information
// (side_info_syntax.h), the new coefficients bit-plane by bit-plane
// (bit_plane_walks.h), and spends what remains on refinement (sba_mode 0)
// or parks it for the second pass (sba_mode 1), which resumes every parked
// segment and refines from coefficient 0 of every group.
//
// A layer coder (the LayerCoder concept below) supplies what differs
// between the two directions: the codewords, the side-information symbols
// and a bit coder for each walk. The decoder's reads (layer_reader.h), the
// writer's (in the writer, not in the library) chooses values and encodes;
// both see the same budgets and stop at the same symbols.
//
// The segment rule is here and nowhere else: starts_segment and
// ends_segment.
//
// Everything here has internal linkage (bit_plane_walks.h): each
// instruction-set level compiles its own engine.
#pragma once

#include <cassert>
#include <concepts>
#include <cstdint>
#include <cstring>

#include "bsac/bit_coder.h"
#include "bsac/bit_plane_walks.h"
#include "bsac/bsac_state.h"
#include "bsac/layer_frame.h"
#include "bsac/layer_layout.h"
#include "bsac/side_info_syntax.h"
#include "common/frame_geometry.h"
#include "common/frame_header.h"
#include "common/inline.h"
#include "common/side_info.h"

namespace kqbsac {

// With sba_mode 1 the layers form segments, each its own codeword: a
// segment starts at layer 0 and after every layer that ends a coding band
// (or a group's run), and ends with such a layer. With sba_mode 0 the
// frame is one codeword.
inline bool ends_segment(const LayerInfo layers[kLayerRecords], int32_t i) {
    return layers[i].last_in_cband != 0;
}
inline bool starts_segment(const FrameHeader &h, const LayerInfo layers[kLayerRecords], int32_t i) {
    return h.sba_mode && (i == 0 || ends_segment(layers, i - 1));
}

// What the engine needs from a direction:
//   open_codeword(i)          a codeword starts at layer i (sba_mode 0: i = 0, once)
//   continue_codeword(i)      layer i continues the current codeword
//   symbol(site, model, bits) one side-information symbol (side_info_syntax.h)
//   bit_coder(budget)         a bit coder (bit_coder.h) for one walk
//   finish_bit_coder(coder)   takes back what the walk's bit coder did
//   park_codeword(i)          layer i ends a segment with bits to spare
//   resume_codeword(i)        pass 2 continues the segment parked at layer i
//   failed()                  true once the coder cannot go on
template <class C>
concept LayerCoder = requires(C c, int i, const SymbolSite &site, const SymbolModel &model,
                              int32_t *bits, int32_t budget) {
    c.open_codeword(i);
    c.continue_codeword(i);
    { c.symbol(site, model, bits) } -> std::same_as<int32_t>;
    requires BitCoder<decltype(c.bit_coder(budget))>;
    c.finish_bit_coder(c.bit_coder(budget));
    c.park_codeword(i);
    c.resume_codeword(i);
    { c.failed() } -> std::convertible_to<bool>;
};

// Gives the coefficients that a layer brings into group g their plane
// count from their coding band, raising the quad bounds of the bit-plane
// walks to match; returns the highest (0 if none).
int32_t bring_in_coefficients(const LayerFrame &f, int32_t g, const LayerRange &range);

// The end of refinement for the group of layer i: short-window base
// sub-layers keep the group's base end, long-window base sub-layers refine
// up to the end of the whole base layer.
void set_refine_end(const LayerFrame &f, int32_t i);

// Every short-window group's refinement end at its base end (0 for a
// group without base sub-layers).
void set_base_refine_ends(const LayerFrame &f);

// Between the passes: refinement starts again from coefficient 0 of every
// group, up to the base ends.
void rewind_ranges(const LayerFrame &f);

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

namespace {

template <LayerCoder Coder>
class LayerEngine {
public:
    LayerEngine(const LayerFrame &f, Coder &c) : f_(f), c_(c) {}

    // Both passes over a frame whose layout is in place. The channel count
    // and sba_mode (which is also the walks' limit flag) pick one of four
    // instances, each with one copy of each walk; only sba_mode 1 has a
    // second pass.
    KQ_ALWAYS_INLINE void run() {
        assert(f_.channels == 1 || f_.channels == 2);
        assert(f_.groups >= 1 && f_.groups <= kMaxWindowGroups);
        const bool sba = f_.h->sba_mode != 0;
        if (f_.channels == 2) {
            if (sba)
                pass1<2, true>();
            else
                pass1<2, false>();
        } else {
            if (sba)
                pass1<1, true>();
            else
                pass1<1, false>();
        }
        rewind_ranges(f_);
        if (!sba || c_.failed()) return;
        if (f_.channels == 2)
            pass2<2>();
        else
            pass2<1>();
    }

    // The walks, for the engine's passes and for tests of the walks: the
    // bits used, 0 without a budget or a plane to walk.
    template <int kChannels, bool kSba>
    KQ_ALWAYS_INLINE int32_t new_coefficients(int32_t g, int32_t top, int32_t lowest,
                                              int32_t budget) {
        assert(g >= 0 && g < kMaxWindowGroups);
        if (top > kMaxPlanes) top = kMaxPlanes;
        if (lowest < 1) lowest = 1;
        if (top < lowest || budget <= 0) return 0;
        auto w = c_.bit_coder(budget);
        walk_new_coefficients<kChannels, kSba>(w, f_, g, top, lowest);
        c_.finish_bit_coder(w);
        return budget - w.budget;
    }
    template <int kChannels, bool kSba>
    KQ_ALWAYS_INLINE int32_t refine(int32_t mode, int32_t budget) {
        if (budget <= 0) return 0;
        auto w = c_.bit_coder(budget);
        walk_refinement<kChannels, kSba>(w, f_, f_.groups, mode);
        c_.finish_bit_coder(w);
        return budget - w.budget;
    }

private:
    // Pass 1: every layer's side information and new coefficients.
    template <int kChannels, bool kSba>
    KQ_ALWAYS_INLINE void pass1() {
        const FrameHeader &h = *f_.h;
        LayerInfo *layers = f_.layers;
        for (int i = 0; i < kLayerRecords; ++i) layers[i].leftover_bits = 0;
        int32_t budget = 0;
        if (!kSba) c_.open_codeword(0);
        if (h.window_sequence == EIGHT_SHORT_SEQUENCE) set_base_refine_ends(f_);
        if (h.pns_data_present) {
            std::memset(f_.side->noise_flag, 0, sizeof f_.side->noise_flag);
            std::memset(f_.side->noise_mode, 0, sizeof f_.side->noise_mode);
        }
        int32_t first_noise_band[kMaxChannels] = {1, 1};

        for (int i = 0; i < f_.count && !c_.failed(); ++i) {
            const LayerInfo &layer = layers[i];
            const int32_t g = layer.group;
            LayerRange &range = f_.st->ranges[g];
            advance_range(range, layer);
            set_refine_end(f_, i);

            const int32_t size = layers[i + 1].start_bit - layer.start_bit;
            if (kSba && starts_segment(h, layers, i)) {
                // A fresh codeword at the segment's position.
                c_.open_codeword(i);
                budget = size - 1;
            } else {
                c_.continue_codeword(i);
                budget += size;
            }

            if (budget <= 0) {
                // No bits for this layer: its coefficients still take their
                // plane counts, so later refinement knows where they stand.
                bring_in_coefficients(f_, g, range);
                continue;
            }

            budget -= code_cband_si(c_, f_.side, h, range, g);
            const int32_t top_plane = bring_in_coefficients(f_, g, range);
            const bool base = i < f_.base_count;
            const int32_t *model = base ? h.base_scf_model : h.enh_scf_model;
            if (h.pns_data_present)
                budget -= code_side_info_pns(c_, f_.side, h, range, model, first_noise_band, g);
            else
                budget -= code_side_info(c_, f_.side, h, range, model, g);
            const int32_t lowest_plane = base ? h.base_snf_thr : 1;
            budget -= new_coefficients<kChannels, kSba>(g, top_plane, lowest_plane, budget);

            if constexpr (kSba) {
                if (ends_segment(layers, i) && budget > 0) {
                    // The segment ends with bits to spare: park it for pass 2.
                    layers[i].leftover_bits = budget;
                    c_.park_codeword(i);
                }
            } else if (budget > 0) {
                budget -= refine<kChannels, false>(1, budget);
            }
        }
    }

    // Pass 2 (sba_mode 1): resume every segment that has bits left; they
    // refine from coefficient 0 of every group (mode 2), then the
    // coefficients of the following layers, one layer at a time (mode 1).
    template <int kChannels>
    KQ_ALWAYS_INLINE void pass2() {
        BsacState *st = f_.st;
        const LayerInfo *layers = f_.layers;
        for (int i = 0; i < f_.count && !c_.failed(); ++i) {
            set_refine_end(f_, i);
            if (layers[i].leftover_bits <= 0) continue;
            int32_t left = layers[i].leftover_bits;
            c_.resume_codeword(i);
            // One call site of the walk, so that it is inlined once.
            for (int j = i; j < f_.count && left > 0; ++j) {
                int32_t mode = 2;
                if (j > i) {
                    LayerRange &next = st->ranges[layers[j].group];
                    next.refine_start = next.refine_end;
                    next.refine_end = layers[j].spec_end;
                    mode = 1;
                }
                left -= refine<kChannels, true>(mode, left);
                if (j == i)
                    for (int g = 0; g < f_.groups; ++g)
                        st->ranges[g].refine_start = st->ranges[g].refine_end;
            }
        }
    }

    const LayerFrame &f_;
    Coder &c_;
};

}  // namespace
}  // namespace kqbsac
