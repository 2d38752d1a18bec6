// SPDX-License-Identifier: BSD-2-Clause
// Layer budget, scaled band offsets, layer structure and layer positions of
// a BSAC frame. The budget gives each of the 100 layer indices the frame
// size at (16 + k) kbit/s per channel; the structure says which window group
// and coefficient range every layer adds; the positions say where each
// layer's data begins in the frame. Encoder and decoder must derive exactly
// the same layout, since the frame does not carry it.
#include "bsac/layer_layout.h"

#include <algorithm>

#include "tables/bsac_models.h"

namespace kqbsac {
namespace {

// Bits that the side-information estimate counts for a group's first
// coding band; the later ones count cband_si_length_table[cband_si_type].
constexpr int32_t kFirstCbandSiLength = 11;

// Rounds a short-window group's raw base end to the coefficient grid of
// the sampling rate.
int32_t round_base_end(int32_t x, int32_t rate) {
    switch (rate) {
        case 8000:
            return x & ~63;
        case 11025:
        case 12000:
        case 16000:
            return x & ~31;
        case 22050:
        case 24000:
        case 32000:
            return x & ~15;
        case 44100:
        case 48000: {
            const int32_t r = x & 31;
            if (r >= 16) return x - r + 20;
            if (r >= 4) return x - r + 8;
            return x;
        }
        default:
            return x;
    }
}

// Coefficients an enhancement layer adds to its group, given the group's
// current end. At 44.1 and 48 kHz three layers make one coding band
// (12, 12, 8 from a multiple of 32).
int32_t enhancement_step(int32_t end, int32_t rate) {
    switch (rate) {
        case 11025:
        case 12000:
        case 16000:
            return 32;
        case 22050:
        case 24000:
        case 32000:
            return 16;
        case 44100:
        case 48000:
            return ((end + 8) & 31) == 0 ? 8 : 12;
        default:
            return 64;
    }
}

// last_in_cband and sfb_end of every record, for a frame of n layers.
void set_flags_and_bands(const FrameHeader &h, const int32_t sbo[kMaxWindowGroups][kBandOffsets],
                         int32_t num_swb, int32_t n, LayerInfo layers[kLayerRecords]) {
    n = std::clamp(n, 1, kLayerRecords);
    for (int i = 0; i < n - 1; ++i) {
        const LayerInfo &next = layers[i + 1];
        layers[i].last_in_cband =
            next.cband_end != layers[i].cband_end || next.group != layers[i].group ? 1 : 0;
    }
    for (int i = n - 1; i < kLayerRecords; ++i) layers[i].last_in_cband = 1;

    // Walking down, s is the first record at or after i that ends a run.
    int32_t run_end = layers[kLayerRecords - 1].spec_end;
    for (int i = kLayerRecords - 1; i >= 0; --i) {
        if (layers[i].last_in_cband) run_end = layers[i].spec_end;
        // The first band from 1 whose offset reaches run_end (num_swb when
        // none does); the offsets rise with the band.
        const int32_t *row = sbo[layers[i].group];
        const int32_t k =
            num_swb > 1
                ? static_cast<int32_t>(std::lower_bound(row + 1, row + num_swb, run_end) - row)
                : 1;
        layers[i].sfb_end = std::min(k, h.max_sfb);
    }
}

// The group, end and coding-band end of every record of a short-window
// frame: each group's base sub-layers, then the enhancement layers, each
// widening the group of one window in turn. Returns the base sub-layer
// count.
int32_t short_window_structure(const FrameHeader &h,
                               const int32_t sbo[kMaxWindowGroups][kBandOffsets], int32_t max_sfb,
                               LayerInfo layers[kLayerRecords]) {
    const int32_t rate = h.sampling_rate;
    const int32_t groups = frame_window_groups(h);
    int32_t group_end[kMaxWindowGroups] = {};
    int32_t running_end[kMaxWindowGroups] = {};
    int32_t count = 0;
    for (int g = 0; g < groups; ++g) {
        group_end[g] = sbo[g][max_sfb];
        const int32_t x = round_base_end(h.window_group_length[g] * h.base_band * 4, rate);
        const int32_t base_end = std::min(x, group_end[g]);
        running_end[g] = base_end;
        const int32_t n = (base_end + 31) / 32;
        for (int j = 1; j <= n; ++j, ++count) {
            LayerInfo &l = layers[count];
            l.group = g;
            l.spec_end = std::min(32 * j, base_end);
            l.cband_end = j;
        }
    }
    // A base layer without coding bands still has one (empty) sub-layer,
    // so that layer 0 exists and starts at the end of the headers.
    if (count == 0) {
        layers[0].group = 0;
        layers[0].spec_end = 0;
        layers[0].cband_end = 0;
        count = 1;
    }
    // Enhancement layer e widens the group that holds window e mod 8.
    int32_t group_of_window[kShortWindows] = {};
    for (int g = 0, w = 0; g < groups; ++g)
        for (int k = 0; k < h.window_group_length[g] && w < kShortWindows; ++k)
            group_of_window[w++] = g;
    for (int i = count, e = 0; i < kLayerRecords; ++i, ++e) {
        const int32_t g = group_of_window[e & 7];
        int32_t &c = running_end[g];
        c = std::min(c + enhancement_step(c, rate), group_end[g]);
        layers[i].group = g;
        layers[i].spec_end = c;
        layers[i].cband_end = (c + 31) / 32;
    }
    return count;
}

}  // namespace

void build_layer_budget(int32_t sampling_rate, int32_t channels, int32_t frame_len,
                        LayerInfo layers[kLayerRecords]) {
    for (int k = 0; k < kLayerRecords; ++k) {
        layers[k] = LayerInfo{};
        if (sampling_rate <= 0) continue;
        // Bits of one channel per frame at the layer's rate, in exact integer
        // arithmetic, then each channel's share rounded down to whole bytes.
        const int64_t rate = 1000 * (kBaseLayerKbps + static_cast<int64_t>(k));
        const int64_t q = static_cast<int64_t>(frame_len) * rate / sampling_rate;
        const int64_t bytes = q / 8;
        layers[k].budget_bits = static_cast<int32_t>(bytes * (channels == 2 ? 16 : 8));
    }
}

void build_scaled_band_offsets(const FrameHeader &h, const BandTables &bands, LayoutCache *cache,
                               int32_t scaled_band_offsets[kMaxWindowGroups][kBandOffsets]) {
    if (h.window_sequence == EIGHT_SHORT_SEQUENCE) {
        const int32_t groups = frame_window_groups(h);
        const int32_t nswb = std::clamp(bands.num_swb_short, 0, kMaxSfb);
        for (int g = 0; g < groups; ++g) {
            int32_t *row = scaled_band_offsets[g];
            std::fill(row, row + kBandOffsets, 0);
            if (!bands.swb_offset_short) continue;
            for (int k = 1; k <= nswb; ++k)
                row[k] = bands.swb_offset_short[k] * h.window_group_length[g];
        }
        cache->offsets_window_sequence = h.window_sequence;
        return;
    }
    // Row 0 of a long window only depends on the stream's band table, so it
    // is kept from one long-window frame to the next.
    if (cache->offsets_window_sequence != EIGHT_SHORT_SEQUENCE &&
        cache->offsets_window_sequence != -1)
        return;
    int32_t *row = scaled_band_offsets[0];
    std::fill(row, row + kBandOffsets, 0);
    if (bands.swb_offset_long) {
        const int32_t nswb = std::clamp(bands.num_swb_long, 0, kMaxSfb);
        for (int k = 1; k <= nswb; ++k) row[k] = bands.swb_offset_long[k];
    }
    cache->offsets_window_sequence = h.window_sequence;
}

int32_t compute_layer_structure(const FrameHeader &h, LayoutCache *cache,
                                const int32_t sbo[kMaxWindowGroups][kBandOffsets], int32_t num_swb,
                                LayerInfo layers[kLayerRecords]) {
    const int32_t rate = h.sampling_rate;
    const int32_t max_sfb = std::clamp(h.max_sfb, 0, kMaxSfb);
    num_swb = std::clamp(num_swb, 1, kMaxSfb);

    const bool is_short = h.window_sequence == EIGHT_SHORT_SEQUENCE;
    const bool same_fields =
        cache->structure_window_sequence != -1 &&
        (cache->structure_window_sequence == EIGHT_SHORT_SEQUENCE) == is_short &&
        cache->base_band == h.base_band && cache->max_sfb == h.max_sfb &&
        cache->top_layer == h.top_layer;
    const int32_t groups = frame_window_groups(h);
    if (is_short) {
        if (same_fields && cache->window_groups == groups &&
            std::equal(h.window_group_length, h.window_group_length + groups,
                       cache->window_group_length))
            return cache->base_layer_count;
        const int32_t count = short_window_structure(h, sbo, max_sfb, layers);
        set_flags_and_bands(h, sbo, num_swb, count + h.top_layer, layers);
        cache->structure_window_sequence = h.window_sequence;
        cache->base_band = h.base_band;
        cache->max_sfb = h.max_sfb;
        cache->top_layer = h.top_layer;
        cache->window_groups = groups;
        std::copy(h.window_group_length, h.window_group_length + groups,
                  cache->window_group_length);
        cache->base_layer_count = count;
        return count;
    }

    if (same_fields) return cache->base_layer_count;

    const int32_t group_end = sbo[0][max_sfb];
    const int32_t base_end = std::min(32 * h.base_band, group_end);
    const int32_t n = (base_end + 31) / 32;
    for (int i = 0; i < kLayerRecords; ++i) layers[i].group = 0;
    // The empty base layer (n = 0) is one sub-layer that adds nothing.
    layers[0].spec_end = 0;
    layers[0].cband_end = 0;
    for (int j = 1; j <= n; ++j) {
        layers[j - 1].spec_end = std::min(32 * j, base_end);
        layers[j - 1].cband_end = j;
    }
    const int32_t count = std::max(n, 1);
    for (int i = count; i < kLayerRecords; ++i) {
        const int32_t prev = layers[i - 1].spec_end;
        const int32_t end = std::min(prev + enhancement_step(prev, rate), group_end);
        layers[i].spec_end = end;
        layers[i].cband_end = (end + 31) / 32;
    }
    set_flags_and_bands(h, sbo, num_swb, count + h.top_layer, layers);
    cache->structure_window_sequence = h.window_sequence;
    cache->base_band = h.base_band;
    cache->max_sfb = h.max_sfb;
    cache->top_layer = h.top_layer;
    cache->base_layer_count = count;
    return count;
}

int32_t group_short_of_max_sfb(const FrameHeader &h,
                               const int32_t sbo[kMaxWindowGroups][kBandOffsets],
                               const LayerInfo layers[kLayerRecords], int32_t count,
                               int32_t reach[kMaxWindowGroups]) {
    for (int g = 0; g < kMaxWindowGroups; ++g) reach[g] = 0;
    for (int i = 0; i < std::min(count, static_cast<int32_t>(kLayerRecords)); ++i)
        reach[layers[i].group & 7] = layers[i].spec_end;
    const int32_t max_sfb = std::clamp(h.max_sfb, 0, kMaxSfb);
    for (int g = 0; g < frame_window_groups(h); ++g)
        if (reach[g] < sbo[g][max_sfb]) return g;
    return -1;
}

void compute_layer_positions(const FrameHeader &h, LayerInfo layers[kLayerRecords],
                             int32_t base_layer_count, int32_t b) {
    // The caller refuses frames of more layers than records behind them;
    // the clamps only keep every record index inside the table.
    const int32_t blc = std::clamp(base_layer_count, 1, kLayerRecords - 1);
    const int32_t n = std::clamp(blc + h.top_layer, blc, kLayerRecords - 1);
    const int nch = frame_channels(h);

    // Side-information estimate: the coding bands and scalefactor bands that
    // each layer brings to its group for the first time. Coding band 0 has
    // a length of its own, every later one its channel's; the lengths of
    // all channels are summed once for the frame.
    int32_t cband_bits = 0, first_cband_bits = 0, band_bits = 0;
    for (int ch = 0; ch < nch; ++ch) {
        const int32_t length = cband_si_length_table[h.cband_si_type[ch] & 31];
        cband_bits += length;
        first_cband_bits += kFirstCbandSiLength - length;
        band_bits += h.max_sfb_si_len[ch] + 5;
    }
    int32_t prev_cbands[kMaxWindowGroups] = {};
    int32_t prev_bands[kMaxWindowGroups] = {};
    for (int i = 0; i < n; ++i) {
        LayerInfo &l = layers[i];
        const int g = l.group & 7;
        const int32_t new_cbands = std::max(l.cband_end - prev_cbands[g], 0);
        const bool first_cband = prev_cbands[g] <= 0 && l.cband_end > 0;
        const int32_t new_bands = std::max(l.sfb_end - prev_bands[g], 0);
        prev_cbands[g] = l.cband_end;
        prev_bands[g] = l.sfb_end;
        l.si_bits =
            new_cbands * cband_bits + (first_cband ? first_cband_bits : 0) + new_bands * band_bits;
    }

    // Enhancement layer e starts where a frame at (16 + e) kbit/s per channel
    // ends, but late enough to leave every layer above it its estimate.
    const int32_t top_end =
        std::max(h.frame_bits, layers[std::clamp(h.top_layer, 0, kLayerRecords - 1)].budget_bits);
    for (int i = n; i < kLayerRecords; ++i) layers[i].start_bit = top_end;
    int32_t m = top_end - layers[n - 1].si_bits;
    for (int i = n - 1; i >= blc; --i) {
        layers[i].start_bit = std::min(m, layers[i - blc].budget_bits);
        m = layers[i].start_bit - layers[i - 1].si_bits;
    }
    // Base sub-layers are packed against the first enhancement layer.
    for (int i = blc - 1; i >= 1; --i) {
        layers[i].start_bit = m;
        m -= layers[i - 1].si_bits;
    }
    layers[0].start_bit = b;

    if (b > m) {
        // The headers leave too little room: move starts up into the slack
        // of the enhancement layers, from the top layer down.
        int32_t d = b - m;
        for (int j = n - 1; j >= blc && d > 0; --j) {
            // Never negative: every start leaves its layer at least its estimate.
            const int32_t slack = layers[j + 1].start_bit - layers[j].start_bit - layers[j].si_bits;
            const int32_t take = std::min(slack, d);
            for (int k = 1; k <= j; ++k) layers[k].start_bit += take;
            d -= take;
        }
    } else if (blc > 1) {
        // Spread the excess evenly over the base sub-layers, the first ones
        // taking the remainder; the last base sub-layer keeps its end.
        const int32_t x = m - b;
        const int32_t q = x / blc;
        const int32_t r = x % blc;
        for (int i = 1; i < blc; ++i)
            layers[i].start_bit =
                layers[i - 1].start_bit + layers[i - 1].si_bits + q + (i <= r ? 1 : 0);
    }

    // Layers that would start behind the frame get no bits.
    for (int i = n - 1; i >= 0 && layers[i].start_bit > h.frame_bits; --i)
        layers[i].start_bit = h.frame_bits;
}

}  // namespace kqbsac
