// SPDX-License-Identifier: BSD-2-Clause
// The layered decoding of a frame in named steps: prepare the frame's
// layer state, lay out the layers, then the layer engine through the
// kernels table (the parser has checked the channels and window groups). With sba_mode 1 the
// layers' segments are first copied into a buffer of their own, each closed by 32 zero bits, so
// that every segment's codeword ends in zeros.
#include "bsac/layered_decoder.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "bitstream/bit_writer.h"
#include "bsac/layer_engine.h"
#include "bsac/layer_frame.h"
#include "bsac/short_interleave.h"

namespace kqbsac {
namespace {

constexpr int32_t kSegmentPadBits = 32;

}  // namespace

Status build_segment_buffer(const FrameHeader &h, LayerInfo layers[kLayerRecords], int32_t count,
                            int32_t layer_start, BitReader &frame, BitWriter *seg) {
    count = std::min(count, kLayerRecords - 1);
    bit_writer_reset(seg, layer_start / 8);
    for (int i = 0; i < count; ++i) {
        layers[i].segment_pos = bits_written(seg);
        int32_t size = layer_data_bits(layers, i);
        // Room for the data, the closing zeros and a partial byte.
        if (bit_writer_reserve(seg, (size + kSegmentPadBits + 7) / 8) != 0)
            return Status::kOutOfMemory;
        // 32 bits at a time and the rest at once while they lie inside the
        // frame, else byte by byte up to the frame's end.
        while (size >= 32 && int64_t{bits_consumed(frame)} + 32 <= h.frame_bits) {
            bit_writer_put32(seg, read_bits(frame, 32));
            size -= 32;
        }
        if (size > 0 && int64_t{bits_consumed(frame)} + size <= h.frame_bits) {
            bit_writer_put_bits(seg, read_bits(frame, size), size);
            size = 0;
        }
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
        if (ends_segment(layers, i)) bit_writer_put_bits(seg, 0, kSegmentPadBits);
    }
    bit_writer_finish(seg, nullptr);
    return Status::kOk;
}

namespace {

// Step 2, layout: the layer structure and positions of the frame, the
// layer data starting at the byte boundary at or after the header's end,
// where r is left standing. Returns the base sub-layer count, or -1 when the
// frame has more layers than the decoder holds.
int32_t lay_out_layers(const FrameHeader &h, BsacState *st, const BandTables &bands, int32_t target,
                       BitReader &r) {
    const uint64_t header_end = bits_consumed(r);
    if (header_end % 8 != 0) skip_bits(r, static_cast<uint32_t>(8 - header_end % 8));
    const int32_t layer_start = static_cast<int32_t>(bits_consumed(r));
    const bool is_short = h.window_sequence == EIGHT_SHORT_SEQUENCE;
    const int32_t num_swb = is_short ? bands.num_swb_short : bands.num_swb_long;
    const int32_t base_count =
        compute_layer_structure(h, &st->layout_cache, st->scaled_band_offsets, num_swb, st->layers);
    st->base_layer_count = base_count;
    // One arithmetic-decoder slot per decoded layer, and the layout needs the
    // record behind the frame's last layer.
    if (base_count + target >= kMaxDecodedLayers) return -1;
    if (base_count + h.top_layer > kLayerRecords - 1) return -1;
    compute_layer_positions(h, st->layers, base_count, layer_start);
    return base_count;
}

// Step 3, segments (sba_mode 1): the layers' segments copied from r, which
// stands at the layer data, into the instance's segment buffer (or *own,
// opened for the frame), to be read through *seg_reader.
Status reassemble_segments(const LayerFrame &f, BitReader &r, BitWriter *own,
                           BitReader *seg_reader) {
    BitWriter &seg = f.st->segments.buf ? f.st->segments : *own;
    if (!seg.buf && bit_writer_open(&seg, kSegmentBufferBytes) != 0) return Status::kOutOfMemory;
    const Status built = build_segment_buffer(*f.h, f.layers, f.count,
                                              static_cast<int32_t>(bits_consumed(r)), r, &seg);
    if (built != Status::kOk) return built;
    if (bit_reader_init(seg_reader, seg.buf, static_cast<std::size_t>(seg.end)) != 0)
        return Status::kBadFrame;
    return Status::kOk;
}

// Steps 2 to 4 for a frame with bands: the layout up to `target`
// enhancement layers, the segments, and the layer engine through the
// kernels table.
Status decode_layers(const BsacKernels &kernels, LayerFrame &f, int32_t target,
                     const BandTables &bands, BitReader &r) {
    const int32_t base_count = lay_out_layers(*f.h, f.st, bands, target, r);
    if (base_count < 0) return Status::kBadFrame;
    f.base_count = base_count;
    f.count = base_count + target;
    if (!f.h->sba_mode) {
        kernels.decode_layers(f, r);
        return Status::kOk;
    }
    BitWriter own;
    BitReader seg_reader;
    const Status segments = reassemble_segments(f, r, &own, &seg_reader);
    if (segments == Status::kOk) kernels.decode_layers(f, seg_reader);
    bit_writer_close(&own);
    return segments;
}

}  // namespace

Status decode_bsac_layers(const BsacKernels &kernels, int32_t target_rate, FrameHeader *h,
                          SideInfo *side, BsacState *st, const BandTables &bands,
                          int32_t spectrum[kMaxChannels][kFrameLen], BitReader &r) {
    assert(frame_shape_valid(*h));
    if (!bands.swb_offset_long || !bands.swb_offset_short) return Status::kBadFrame;
    build_scaled_band_offsets(*h, bands, &st->layout_cache, st->scaled_band_offsets);
    // Step 1, prepare. Short-window spectra are decoded in the layers' order
    // into st->quant_spec_interleaved and put into window order at the end.
    const bool is_short = h->window_sequence == EIGHT_SHORT_SEQUENCE;
    int32_t *const spec[kMaxChannels] = {is_short ? st->quant_spec_interleaved[0] : spectrum[0],
                                         is_short ? st->quant_spec_interleaved[1] : spectrum[1]};
    LayerFrame f = prepare_layer_frame(*h, st->layers, st, side, spec);
    if (h->max_sfb > 0) {
        const int32_t target = std::min(target_rate - kBaseLayerKbps, h->top_layer);
        const Status layered = decode_layers(kernels, f, target, bands, r);
        if (layered != Status::kOk) return layered;
    }
    if (is_short) deinterleave_short_spectrum(*h, st->quant_spec_interleaved, spectrum);
    return Status::kOk;
}

}  // namespace kqbsac
