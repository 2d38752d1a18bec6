// SPDX-License-Identifier: BSD-2-Clause
// Layer policy (see layer_policy.h).
#include "writer/layer_policy.h"

#include <algorithm>

#include "bsac/layer_layout.h"

namespace kqbsac::writer {

// Chooses layer settings from the rate and tests a header by computing the layout it would give.
// The rate functions share one threshold, 64 kbit/s per channel. The others work on a copy of the
// header, which layer_structure fills with stream constants before laying out the layers.
// fit_layers_to_budget repeats that test through layers_within_budget and worst_layer_overrun,
// changing only max_sfb_si_len in the caller's header.
int32_t base_lowest_plane(int32_t rate_kbps) { return rate_kbps >= 64 ? 4 : 1; }

bool noise_above_base_layer(int32_t rate_kbps) { return rate_kbps >= 64; }

bool base_band_of_full_frames(int32_t rate_kbps) { return rate_kbps >= 64; }

bool longer_frames_keep_the_rate_step(int32_t rate_kbps) { return rate_kbps >= 64; }

namespace {

// The layer structure of a frame with header h (whose stream constants it
// sets), in layers with the budget table; returns base_layer_count.
int32_t layer_structure(FrameHeader *h, const BandTables &bands, LayerInfo layers[kLayerRecords]) {
    reset_header_stream_state(h, bands.sf_index, h->sampling_rate, h->channels, kFrameLen);
    build_layer_budget(h->sampling_rate, h->channels, kFrameLen, layers);
    int32_t sbo[kMaxWindowGroups][kBandOffsets] = {};
    LayoutCache cache;
    build_scaled_band_offsets(*h, bands, &cache, sbo);
    const bool is_short = h->window_sequence == EIGHT_SHORT_SEQUENCE;
    return compute_layer_structure(*h, &cache, sbo,
                                   is_short ? bands.num_swb_short : bands.num_swb_long, layers);
}

}  // namespace

void base_layer_bands(const FrameHeader &header, const BandTables &bands,
                      uint8_t in_base[kMaxBandEntries]) {
    FrameHeader h = header;
    // Bands are only ever set to 1 here, and an empty frame sets none, so the caller must clear
    // in_base first.
    if (h.max_sfb == 0) return;
    LayerInfo layers[kLayerRecords];
    const int32_t base = layer_structure(&h, bands, layers);
    for (int i = 0; i < std::min(base, static_cast<int32_t>(kLayerRecords)); ++i) {
        const int g = layers[i].group & 7;
        // Rows are max_sfb wide: with max_sfb 12, a layer of group 1 with sfb_end 5 marks entries
        // 12 to 16.
        for (int sfb = 0; sfb < std::min(layers[i].sfb_end, h.max_sfb); ++sfb)
            in_base[g * h.max_sfb + sfb] = 1;
    }
}

int32_t worst_layer_overrun(const FrameHeader &header, const BandTables &bands,
                            int32_t data_start) {
    FrameHeader h = header;
    if (h.max_sfb == 0 || h.top_layer == 0) return 0;
    if (h.top_layer < 0 || h.top_layer >= kLayerRecords) return kLayerRecords;
    LayerInfo layers[kLayerRecords];
    const int32_t base = layer_structure(&h, bands, layers);
    if (h.frame_bits == 0) h.frame_bits = layers[h.top_layer].budget_bits;
    // base is known only after the layout has run, so this bound on the index base + e cannot be
    // tested earlier. The value returned is positive, which layers_within_budget takes as a
    // failure.
    if (base + h.top_layer >= kLayerRecords) return kLayerRecords;
    compute_layer_positions(h, layers, base, data_start);
    // Enhancement layer e holds the frame's data from (16 + e) kbit/s per
    // channel up; the base layer ends where layer 0 starts.
    int32_t worst = 0;
    // The array is indexed two ways: positions of enhancement layers lie behind the base
    // sub-layers, at base + e, while budgets are read at e. A start at bit 2100 against a budget
    // of 2048 is an overrun of 52.
    for (int e = 0; e < h.top_layer; ++e)
        worst = std::max(worst, layers[base + e].start_bit - layers[e].budget_bits);
    return worst;
}

bool layers_within_budget(const FrameHeader &h, const BandTables &bands, int32_t header_bits) {
    FrameHeader top = h;
    top.frame_bits = 0;
    // Layer data begins on a byte boundary, so 131 header bits count as 136.
    return worst_layer_overrun(top, bands, (header_bits + 7) & ~7) <= 0;
}

bool fit_layers_to_budget(FrameHeader *h, const BandTables &bands, int32_t header_bits) {
    const int nch = h->channels == 2 ? 2 : 1;
    for (;;) {
        if (layers_within_budget(*h, bands, header_bits)) return true;
        int widest = 0;
        for (int ch = 1; ch < nch; ++ch)
            if (h->max_sfb_si_len[ch] > h->max_sfb_si_len[widest]) widest = ch;
        if (h->max_sfb_si_len[widest] == 0) return false;
        // Every round that does not return takes one off an estimate, so the loop ends. The field
        // has a fixed width in the header, so header_bits stays valid throughout. On equal
        // estimates channel 0 goes first.
        --h->max_sfb_si_len[widest];
    }
}

}  // namespace kqbsac::writer
