// SPDX-License-Identifier: BSD-2-Clause
// The layered decoding of a frame. Clears the frame's decoding state,
// derives the layer layout, and walks the layers up to the target: each
// layer gets its bit budget, its coding-band and scalefactor-band side
// information, its new coefficients bit-plane by bit-plane, and whatever
// bits remain go to refining what was decoded before. With sba_mode 1 the
// layers' segments are first copied into a buffer of their own, each closed
// by 32 zero bits, and a second pass spends the bits that segments left.
#include "bsac/layered_decoder.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <type_traits>

#include "bitstream/bit_writer.h"
#include "bsac/arith_decoder.h"
#include "bsac/side_info_decoder.h"
#include "bsac/spectral_data.h"

namespace kqbsac {
namespace {

constexpr int32_t kSegmentPadBits = 32;

}  // namespace

int build_segment_buffer(const FrameHeader &h, LayerInfo layers[kLayerRecords], int32_t count,
                         int32_t b, BitReader &frame, BitWriter *seg) {
    count = std::min(count, kLayerRecords - 1);
    bit_writer_reset(seg, b / 8);
    for (int i = 0; i < count; ++i) {
        layers[i].segment_pos = bits_written(seg);
        int32_t size = layers[i + 1].start_bit - layers[i].start_bit;
        if (bit_writer_reserve(seg, std::max(0, size + 39) / 8) != 0) return -1;
        while (size > 0) {
            if (static_cast<int64_t>(bits_consumed(frame)) >= h.frame_bits) {
                // The segment runs past the frame: complete it with whole
                // zero bytes.
                for (int32_t n = (size + 7) / 8; n > 0; --n) bit_writer_put8(seg, 0);
                break;
            }
            const int n = size < 8 ? static_cast<int>(size) : 8;
            const uint32_t v = read_bits(frame, n);
            if (n == 8) {
                bit_writer_put8(seg, v);
            } else {
                bit_writer_put_small(seg, v, n);
            }
            size -= n;
        }
        // The decoder reads up to 30 bits ahead; behind a segment's last bit
        // it must find zeros, not the next segment.
        if (layers[i].last_in_cband) bit_writer_put_bits(seg, 0, kSegmentPadBits);
    }
    bit_writer_finish(seg, nullptr);
    return 0;
}

namespace {

// Gives the coefficients that a layer brings into group g their plane
// count from their coding band, raising the quad bounds of the bit-plane
// walks to match; returns the highest (0 if none). Both channels share the
// coding-band grid, so one pass over the positions sets the planes_left
// byte of both records of a position with one masked 64-bit write (the
// two records are adjacent), a loop the compiler vectorises.
int32_t bring_in_coefficients(BsacState *st, const SideInfo &side, int32_t channels, int32_t g,
                              const LayerRange &range) {
    static_assert(sizeof(CoefState) == 4 && offsetof(CoefState, planes_left) == 3);
    int32_t top = 0;
    const int32_t base = st->window_start[g] * 128;
    const int32_t end = std::min(range.spec_end, 1024 - base);
    // The planes_left bytes of a position's two records, little-endian.
    constexpr uint64_t kPlanesBytes = 0xFF000000FF000000ull;
    const uint64_t keep = channels == 2 ? ~kPlanesBytes : ~0xFF000000ull;
    // One coding band at a time: its coefficients share the plane count.
    for (int32_t j = std::max(range.spec_start, 0); j < end;) {
        const int32_t band_end = std::min(end, (j | 31) + 1);
        const uint32_t p0 = side.cband_info[0][g][j >> 5] & 0xFF;
        const uint32_t p1 = channels == 2 ? side.cband_info[1][g][j >> 5] & 0xFF : 0;
        const uint64_t planes = static_cast<uint64_t>(p0) << 24 | static_cast<uint64_t>(p1) << 56;
        const int32_t most = static_cast<int32_t>(std::max(p0, p1));
        const uint8_t bound_planes = static_cast<uint8_t>(std::min(most, 16));
        for (int32_t q = (base + j) >> 2; q <= (base + band_end - 1) >> 2; ++q)
            st->quad_planes[q] = std::max(st->quad_planes[q], bound_planes);
        CoefState(*const coef)[2] = st->coef + base;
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

// The end of refinement for the group of layer i: short-window base
// sub-layers keep the group's base end, long-window base sub-layers refine
// up to the end of the whole base layer.
void set_refine_end(const FrameHeader &h, BsacState *st, int32_t i, int32_t base_count) {
    const LayerInfo *layers = st->layers;
    LayerRange &range = st->ranges[layers[i].group];
    if (h.window_sequence == EIGHT_SHORT_SEQUENCE) {
        if (i >= base_count) range.refine_end = layers[i].spec_end;
    } else {
        range.refine_end = i < base_count ? layers[base_count - 1].spec_end : layers[i].spec_end;
    }
}

// Every short-window group's refinement end at its base end (0 for a
// group without base sub-layers).
void set_base_refine_ends(BsacState *st, int32_t groups, int32_t base_count) {
    for (int g = 0; g < groups; ++g) st->ranges[g].refine_end = 0;
    for (int i = 0; i < base_count; ++i)
        st->ranges[st->layers[i].group].refine_end = st->layers[i].spec_end;
}

}  // namespace

int decode_layers(int32_t target, int32_t b, FrameHeader *h, SideInfo *side, BsacState *st,
                  const BandTables &bands, int32_t spectrum[2][1024], BitReader &r,
                  const BsacKernels &kernels) {
    const bool is_short = h->window_sequence == EIGHT_SHORT_SEQUENCE;
    const int32_t channels = h->channels == 2 ? 2 : 1;
    const int32_t groups = is_short ? std::clamp(h->num_window_groups, 1, 8) : 1;
    int32_t *const spec[2] = {is_short ? st->quant_spec_interleaved[0] : spectrum[0],
                              is_short ? st->quant_spec_interleaved[1] : spectrum[1]};

    // Per-frame state.
    std::fill(std::begin(st->ranges), std::end(st->ranges), LayerRange{});
    // A fresh coefficient record is all zeros; clearing the records as
    // bytes lets the compiler use its widest stores.
    static_assert(std::is_trivially_copyable_v<CoefState>);
    std::memset(st->coef, 0, sizeof st->coef);
    std::memset(st->quad_planes, 0, sizeof st->quad_planes);
    st->quad_planes_kept = 1;
    for (int ch = 0; ch < channels; ++ch) {
        std::memset(spec[ch], 0, 1024 * sizeof(int32_t));
        std::fill(std::begin(st->quad[ch]), std::end(st->quad[ch]), QuadContext{});
        std::memset(side->scalefactor[ch], 0, sizeof side->scalefactor[ch]);
        if (is_short) {
            std::memset(side->cband_info[ch], 0, sizeof side->cband_info[ch]);
        } else {
            std::memset(side->cband_info[ch][0], 0, sizeof side->cband_info[ch][0]);
        }
    }
    if (channels == 2) std::memset(side->stereo_info_coded, 0, sizeof side->stereo_info_coded);
    int32_t first_noise_band[2] = {1, 1};
    side->noise_energy_base[0] = side->noise_energy_base[1] = 0;
    target = std::min(target, h->top_layer);
    for (int g = 0, w = 0; g < 8; ++g) {
        st->window_start[g] = std::min(w, 7);
        if (g < groups) w += is_short ? h->window_group_length[g] : 1;
    }

    if (h->max_sfb == 0) return 0;
    // Every coefficient index below rests on the groups covering exactly
    // the eight windows, as the header parser makes them.
    if (is_short) {
        int32_t windows = 0;
        for (int g = 0; g < groups; ++g) {
            if (h->window_group_length[g] <= 0) return -1;
            windows += h->window_group_length[g];
        }
        if (windows != 8) return -1;
    }

    // The layer data begins at the next byte boundary.
    if (b % 8 != 0) {
        skip_bits(r, static_cast<uint32_t>(8 - b % 8));
        b = static_cast<int32_t>(bits_consumed(r));
    }

    LayerInfo *layers = st->layers;
    const int32_t num_swb = is_short ? bands.num_swb_short : bands.num_swb_long;
    const int32_t base_count =
        compute_layer_structure(h, st->scaled_band_offsets, num_swb, st->layers);
    // One arithmetic-decoder slot per decoded layer, and the layout needs the
    // record behind the frame's last layer.
    if (base_count + target >= kMaxDecodedLayers) return -1;
    if (base_count + h->top_layer > kLayerRecords - 1) return -1;
    compute_layer_positions(*h, st->layers, base_count, b);
    const int32_t count = base_count + target;

    // The instance's segment buffer, or one of this frame's own.
    BitWriter own;
    BitWriter &seg = st->segments.buf ? st->segments : own;
    BitReader seg_reader;
    if (h->sba_mode) {
        if (!seg.buf && bit_writer_open(&seg, kSegmentBufferBytes) != 0) return -1;
        if (build_segment_buffer(*h, layers, count, b, r, &seg) != 0 ||
            bit_reader_init(&seg_reader, seg.buf, static_cast<std::size_t>(seg.end)) != 0) {
            bit_writer_close(&own);
            return -1;
        }
    }
    BitReader &reader = h->sba_mode ? seg_reader : r;
    WalkContext walk;
    walk.reader = &reader;
    walk.arith = &st->arith;
    walk.st = st;
    walk.side = side;
    walk.spectrum[0] = spec[0];
    walk.spectrum[1] = spec[1];
    walk.channels = channels;
    walk.groups = groups;
    walk.limit = h->sba_mode;
    walk.kernels = kernels;

    for (int i = 0; i < kLayerRecords; ++i) layers[i].leftover_bits = 0;
    int32_t budget = 0;
    if (!h->sba_mode) {
        arith_slot_init(*st, 0);
        arith_slot_load(*st, 0);
    }
    if (is_short) set_base_refine_ends(st, groups, base_count);
    if (h->pns_data_present) {
        std::memset(side->noise_flag, 0, sizeof side->noise_flag);
        std::memset(side->noise_mode, 0, sizeof side->noise_mode);
    }

    // Pass 1: every layer's side information and new coefficients.
    for (int i = 0; i < count; ++i) {
        const LayerInfo &layer = layers[i];
        const int32_t g = layer.group;
        LayerRange &range = st->ranges[g];
        range.spec_start = range.spec_end;
        range.sfb_start = range.sfb_end;
        range.cband_start = range.cband_end;
        range.spec_end = layer.spec_end;
        range.cband_end = layer.cband_end;
        range.sfb_end = layer.sfb_end;
        set_refine_end(*h, st, i, base_count);

        const int32_t size = layers[i + 1].start_bit - layer.start_bit;
        if (h->sba_mode && (i == 0 || layers[i - 1].last_in_cband)) {
            // A new segment: a fresh codeword at the segment's position.
            arith_slot_init(*st, i);
            arith_slot_load(*st, i);
            seek_bits(reader, static_cast<uint64_t>(layer.segment_pos));
            budget = size - 1;
        } else {
            budget += size;
        }

        if (budget <= 0) {
            // No bits for this layer: its coefficients still take their
            // plane counts, so later refinement knows where they stand.
            bring_in_coefficients(st, *side, channels, g, range);
            continue;
        }

        budget -= decode_cband_si(reader, st->arith, side, *h, range, g);
        const int32_t top_plane = bring_in_coefficients(st, *side, channels, g, range);
        const bool base = i < base_count;
        const int32_t *model = base ? h->base_scf_model : h->enh_scf_model;
        if (h->pns_data_present) {
            budget -= decode_side_info_pns(reader, st->arith, side, *h, range, model,
                                           first_noise_band, g);
        } else {
            budget -= decode_side_info(reader, st->arith, side, *h, range, model, g);
        }
        const int32_t lowest_plane = base ? h->base_snf_thr : 1;
        budget -= decode_new_coefficients(&walk, g, top_plane, lowest_plane, budget);

        if (h->sba_mode) {
            if (layer.last_in_cband && budget > 0) {
                // The segment ends with bits to spare: park it for pass 2.
                layers[i].leftover_bits = budget;
                arith_slot_save(*st, i);
                layers[i].segment_pos = static_cast<int32_t>(bits_consumed(reader));
            }
        } else if (budget > 0) {
            budget -= refine_coefficients(&walk, 1, budget);
        }
    }

    for (int g = 0; g < groups; ++g) st->ranges[g].spec_start = 0;
    if (is_short) set_base_refine_ends(st, groups, base_count);

    if (h->sba_mode) {
        // Pass 2: resume every segment that has bits left; they refine from
        // coefficient 0 of every group, then the coefficients of the
        // following layers, one layer at a time.
        for (int i = 0; i < count; ++i) {
            set_refine_end(*h, st, i, base_count);
            if (layers[i].leftover_bits <= 0) continue;
            int32_t left = layers[i].leftover_bits;
            arith_slot_load(*st, i);
            seek_bits(reader, static_cast<uint64_t>(layers[i].segment_pos));
            left -= refine_coefficients(&walk, 2, left);
            for (int g = 0; g < groups; ++g) st->ranges[g].refine_start = st->ranges[g].refine_end;
            for (int j = i + 1; j < count && left > 0; ++j) {
                LayerRange &next = st->ranges[layers[j].group];
                next.refine_start = next.refine_end;
                next.refine_end = layers[j].spec_end;
                left -= refine_coefficients(&walk, 1, left);
            }
        }
        bit_writer_close(&own);
    }
    return 0;
}

void deinterleave_short_spectrum(const FrameHeader &h, const BsacState &st,
                                 int32_t spectrum[2][1024]) {
    const int32_t channels = h.channels == 2 ? 2 : 1;
    const int32_t groups = std::clamp(h.num_window_groups, 1, 8);
    for (int ch = 0; ch < channels; ++ch) {
        const int32_t *src = st.quant_spec_interleaved[ch];
        int32_t first = 0;
        for (int g = 0; g < groups; ++g) {
            const int32_t len = h.window_group_length[g];
            if (len <= 0 || first + len > 8) break;
            const int32_t *group = src + first * 128;
            for (int w = 0; w < len; ++w) {
                int32_t *dst = spectrum[ch] + (first + w) * 128;
                for (int u = 0; u < 32; ++u)
                    std::memcpy(dst + u * 4, group + (u * len + w) * 4, 4 * sizeof(int32_t));
            }
            first += len;
        }
    }
}

int decode_bsac_layers(int32_t a, int32_t b, FrameHeader *h, SideInfo *side, BsacState *st,
                       const BandTables &bands, int32_t spectrum[2][1024], BitReader &r,
                       const BsacKernels &kernels) {
    if (!bands.swb_offset_long || !bands.swb_offset_short) return -1;
    const int32_t target = a - 16;
    build_scaled_band_offsets(h, bands, st->scaled_band_offsets);
    if (decode_layers(target, b, h, side, st, bands, spectrum, r, kernels) != 0) return -1;
    if (h->window_sequence == EIGHT_SHORT_SEQUENCE) deinterleave_short_spectrum(*h, *st, spectrum);
    return 0;
}

}  // namespace kqbsac
