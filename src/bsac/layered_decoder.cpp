// SPDX-License-Identifier: BSD-2-Clause
// The layered decoding of a frame in named steps: clear the frame's
// decoding state, validate the window groups, lay out the layers, then the
// two passes of the shared layer walk (layer_driver.h) with a coder that
// reads. With sba_mode 1 the layers' segments are first copied into a
// buffer of their own, each closed by 32 zero bits, so that every segment's
// codeword ends in zeros.
#include "bsac/layered_decoder.h"

#include <algorithm>
#include <cstring>

#include "bitstream/bit_writer.h"
#include "bsac/arith_decoder.h"
#include "bsac/layer_driver.h"
#include "bsac/short_interleave.h"
#include "bsac/side_info_decoder.h"
#include "bsac/spectral_data.h"

namespace kqbsac {
namespace {

constexpr int32_t kSegmentPadBits = 32;

}  // namespace

Status build_segment_buffer(const FrameHeader &h, LayerInfo layers[kLayerRecords], int32_t count,
                            int32_t b, BitReader &frame, BitWriter *seg) {
    count = std::min(count, kLayerRecords - 1);
    bit_writer_reset(seg, b / 8);
    for (int i = 0; i < count; ++i) {
        layers[i].segment_pos = bits_written(seg);
        int32_t size = layer_data_bits(layers, i);
        // Room for the data, the closing zeros and a partial byte.
        if (bit_writer_reserve(seg, (size + kSegmentPadBits + 7) / 8) != 0)
            return Status::kOutOfMemory;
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
    return Status::kOk;
}

namespace {

// The coder policy of the layer walk (layer_driver.h) in the decoding
// direction: codewords are arithmetic-decoder states kept in the slots of
// the layered state; with sba_mode 1 each sits at its segment's place in
// the segment buffer.
struct LayerReader {
    BsacState *st;
    LayerInfo *layers;
    BitReader *reader;
    int32_t sba_mode;
    WalkContext walk;

    void open_codeword(int i) {
        arith_slot_init(*st, i);
        arith_slot_load(*st, i);
        if (sba_mode) seek_bits(*reader, static_cast<uint64_t>(layers[i].segment_pos));
    }
    void continue_codeword(int) {}
    int32_t symbol(const SymbolSite &site, const SymbolModel &model, int32_t *bits) {
        SymbolReader in{*reader, st->arith};
        return in.symbol(site, model, bits);
    }
    int32_t new_coefficients(int32_t g, int32_t top, int32_t lowest, int32_t budget) {
        return decode_new_coefficients(&walk, g, top, lowest, budget);
    }
    int32_t refine(int32_t mode, int32_t budget) {
        return refine_coefficients(&walk, mode, budget);
    }
    void park_codeword(int i) {
        arith_slot_save(*st, i);
        layers[i].segment_pos = static_cast<int32_t>(bits_consumed(*reader));
    }
    void resume_codeword(int i) {
        arith_slot_load(*st, i);
        seek_bits(*reader, static_cast<uint64_t>(layers[i].segment_pos));
    }
    static constexpr bool failed() { return false; }
};

// Step 3, layout: the layer structure and positions of the frame, the
// layer data starting at the byte boundary at or after bit b. Returns the
// base sub-layer count, or -1 when the frame has more layers than the
// decoder holds.
int32_t lay_out_layers(FrameHeader *h, BsacState *st, const BandTables &bands, int32_t target,
                       int32_t *b, BitReader &r) {
    if (*b % 8 != 0) {
        skip_bits(r, static_cast<uint32_t>(8 - *b % 8));
        *b = static_cast<int32_t>(bits_consumed(r));
    }
    const bool is_short = h->window_sequence == EIGHT_SHORT_SEQUENCE;
    const int32_t num_swb = is_short ? bands.num_swb_short : bands.num_swb_long;
    const int32_t base_count = compute_layer_structure(
        *h, &st->layout_cache, st->scaled_band_offsets, num_swb, st->layers);
    st->base_layer_count = base_count;
    // One arithmetic-decoder slot per decoded layer, and the layout needs the
    // record behind the frame's last layer.
    if (base_count + target >= kMaxDecodedLayers) return -1;
    if (base_count + h->top_layer > kLayerRecords - 1) return -1;
    compute_layer_positions(*h, st->layers, base_count, *b);
    return base_count;
}

// The layers of a frame up to `target` enhancement layers, from the header
// end b. Short-window spectra are left in st->quant_spec_interleaved.
Status decode_layers(int32_t target, int32_t b, FrameHeader *h, SideInfo *side, BsacState *st,
                     const BandTables &bands, int32_t spectrum[kMaxChannels][kFrameLen],
                     BitReader &r, const BsacKernels &kernels) {
    const bool is_short = h->window_sequence == EIGHT_SHORT_SEQUENCE;
    const int32_t channels = h->channels == 2 ? 2 : 1;
    const int32_t groups = is_short ? std::clamp(h->num_window_groups, 1, kMaxWindowGroups) : 1;
    int32_t *const spec[kMaxChannels] = {is_short ? st->quant_spec_interleaved[0] : spectrum[0],
                                         is_short ? st->quant_spec_interleaved[1] : spectrum[1]};

    clear_layer_state(*h, channels, groups, st, side, spec);
    target = std::min(target, h->top_layer);
    if (h->max_sfb == 0) return Status::kOk;
    if (!window_groups_valid(*h, groups)) return Status::kBadFrame;
    const int32_t base_count = lay_out_layers(h, st, bands, target, &b, r);
    if (base_count < 0) return Status::kBadFrame;
    const int32_t count = base_count + target;

    // The instance's segment buffer, or one of this frame's own.
    BitWriter own;
    BitWriter &seg = st->segments.buf ? st->segments : own;
    BitReader seg_reader;
    if (h->sba_mode) {
        if (!seg.buf && bit_writer_open(&seg, kSegmentBufferBytes) != 0)
            return Status::kOutOfMemory;
        const Status built = build_segment_buffer(*h, st->layers, count, b, r, &seg);
        if (built != Status::kOk ||
            bit_reader_init(&seg_reader, seg.buf, static_cast<std::size_t>(seg.end)) != 0) {
            bit_writer_close(&own);
            return built != Status::kOk ? built : Status::kBadFrame;
        }
    }
    BitReader &reader = h->sba_mode ? seg_reader : r;

    LayerReader c{st, st->layers, &reader, h->sba_mode, WalkContext{}};
    c.walk.reader = &reader;
    c.walk.arith = &st->arith;
    c.walk.st = st;
    c.walk.side = side;
    c.walk.spectrum[0] = spec[0];
    c.walk.spectrum[1] = spec[1];
    c.walk.channels = channels;
    c.walk.groups = groups;
    c.walk.limit = h->sba_mode;
    c.walk.kernels = kernels;
    LayerWalk f;
    f.h = h;
    f.layers = st->layers;
    f.st = st;
    f.side = side;
    f.base_count = base_count;
    f.count = count;
    f.channels = channels;
    f.groups = groups;
    walk_layers(f, c);
    bit_writer_close(&own);
    return Status::kOk;
}

}  // namespace

Status decode_bsac_layers(int32_t a, int32_t b, FrameHeader *h, SideInfo *side, BsacState *st,
                          const BandTables &bands, int32_t spectrum[kMaxChannels][kFrameLen],
                          BitReader &r, const BsacKernels &kernels) {
    if (!bands.swb_offset_long || !bands.swb_offset_short) return Status::kBadFrame;
    const int32_t target = a - kBaseLayerKbps;
    build_scaled_band_offsets(*h, bands, &st->layout_cache, st->scaled_band_offsets);
    const Status layered = decode_layers(target, b, h, side, st, bands, spectrum, r, kernels);
    if (layered != Status::kOk) return layered;
    if (h->window_sequence == EIGHT_SHORT_SEQUENCE)
        deinterleave_short_spectrum(*h, st->quant_spec_interleaved, spectrum);
    return Status::kOk;
}

}  // namespace kqbsac
