// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "../support/frame_bits.h"
#include "../support/stream_state.h"
#include "bsac/layered_decoder.h"
#include "bsac/short_interleave.h"
#include "common/alloc.h"
#include "frame/decoder_state.h"
#include "frame/frame_header_parser.h"

namespace kqbsac {
namespace {

using testing::BitBuilder;
using testing::HeaderFields;
using testing::write_header;

constexpr auto fresh_state = testing::fresh_stream_state;

// A frame of the given header followed by random layer data.
std::vector<uint8_t> make_frame(const HeaderFields &f, uint32_t seed) {
    BitBuilder b;
    write_header(b, f);
    std::mt19937 rng(seed);
    while (b.bit_count() < static_cast<int32_t>(f.frame_length) * 8) b.put(rng() & 0xFF, 8);
    std::vector<uint8_t> bytes = b.padded(f.frame_length);
    bytes.resize(f.frame_length);
    return bytes;
}

// Parses and decodes one frame with state s; `adjust` may change the parsed
// header before the layers are decoded. Returns the result of the step
// that failed, or 0.
template <typename Adjust>
int decode(DecoderState *s, const std::vector<uint8_t> &frame, int32_t a, Adjust adjust) {
    BitReader r;
    bit_reader_init(&r, frame.data(), frame.size());
    if (parse_frame_header(&s->header, &s->side, s->tns, s->bands, r) != Status::kOk) return -2;
    adjust(s->header);
    if (a == 0) a = s->header.top_layer + 16;
    return decode_bsac_layers(s->kernels.bsac, a, &s->header, &s->side, &s->bsac, s->bands,
                              s->spectrum, r) == Status::kOk
               ? 0
               : -1;
}
int decode(DecoderState *s, const std::vector<uint8_t> &frame, int32_t a = 0) {
    return decode(s, frame, a, [](FrameHeader &) {});
}

bool all_zero(const int32_t *v, int n) {
    for (int i = 0; i < n; ++i)
        if (v[i]) return false;
    return true;
}

TEST(InterleaveShortSpectrum, EveryGroupingPlacesUnitsAndUndoesDeinterleave) {
    // All 128 groupings of the eight windows: each window-order value moves
    // to its unit's place in its group, and deinterleaving brings the
    // spectrum back exactly.
    std::mt19937 rng(9);
    for (int32_t grouping = 0; grouping < 128; ++grouping) {
        FrameHeader h;
        h.channels = 2;
        h.window_sequence = EIGHT_SHORT_SEQUENCE;
        h.scale_factor_grouping = grouping;
        derive_window_groups(&h);
        int32_t window_order[2][1024], decoding_order[2][1024] = {}, back[2][1024] = {};
        for (auto &ch : window_order)
            for (int32_t &v : ch) v = static_cast<int32_t>(rng());
        interleave_short_spectrum(h, window_order, decoding_order);
        for (int g = 0, w0 = 0; g < h.num_window_groups; w0 += h.window_group_length[g++])
            for (int w = 0; w < h.window_group_length[g]; ++w)
                for (int k = 0; k < 128; k += 37)
                    ASSERT_EQ(decoding_order[1][w0 * 128 +
                                                interleaved_index(k, w, h.window_group_length[g])],
                              window_order[1][(w0 + w) * 128 + k])
                        << "grouping " << grouping << " window " << w0 + w << " k " << k;
        deinterleave_short_spectrum(h, decoding_order, back);
        ASSERT_EQ(std::memcmp(back, window_order, sizeof back), 0) << "grouping " << grouping;
    }
}

TEST(DeinterleaveShortSpectrum, GroupsBackToWindowOrder) {
    const std::vector<std::vector<int32_t>> groupings = {
        {3, 1, 4}, {1, 1, 1, 1, 1, 1, 1, 1}, {8}, {2, 3, 3}};
    for (const auto &lengths : groupings) {
        FrameHeader h;
        h.channels = 2;
        h.window_sequence = EIGHT_SHORT_SEQUENCE;
        h.num_window_groups = static_cast<int32_t>(lengths.size());
        for (std::size_t g = 0; g < lengths.size(); ++g) h.window_group_length[g] = lengths[g];
        auto st = std::make_unique<BsacState>();
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 1024; ++i) st->quant_spec_interleaved[ch][i] = ch * 100000 + i;
        int32_t spectrum[2][1024] = {};
        deinterleave_short_spectrum(h, st->quant_spec_interleaved, spectrum);
        // Coefficient k of window w of a group of L windows starting at
        // window w0 was decoded at w0 x 128 + ((k / 4) x L + w) x 4 + k mod 4.
        int w0 = 0;
        for (int32_t len : lengths) {
            for (int w = 0; w < len; ++w)
                for (int k = 0; k < 128; ++k)
                    for (int ch = 0; ch < 2; ++ch)
                        ASSERT_EQ(spectrum[ch][(w0 + w) * 128 + k],
                                  ch * 100000 + w0 * 128 + ((k / 4) * len + w) * 4 + k % 4)
                            << "groups " << lengths.size() << " window " << w0 + w << " k " << k;
            w0 += len;
        }
    }
    // The worked case: groups of 3, 1 and 4; unit u of window 1 comes from
    // (u x 3 + 1) x 4 + k and lands at 128 + 4u + k. Mono leaves channel 1.
    FrameHeader h;
    h.channels = 1;
    h.window_sequence = EIGHT_SHORT_SEQUENCE;
    h.num_window_groups = 3;
    h.window_group_length[0] = 3;
    h.window_group_length[1] = 1;
    h.window_group_length[2] = 4;
    auto st = std::make_unique<BsacState>();
    for (int i = 0; i < 1024; ++i) st->quant_spec_interleaved[0][i] = i;
    int32_t spectrum[2][1024];
    std::fill(&spectrum[1][0], &spectrum[1][0] + 1024, -5);
    deinterleave_short_spectrum(h, st->quant_spec_interleaved, spectrum);
    for (int u = 0; u < 32; ++u)
        for (int k = 0; k < 4; ++k) EXPECT_EQ(spectrum[0][128 + 4 * u + k], (u * 3 + 1) * 4 + k);
    EXPECT_EQ(spectrum[0][3 * 128 + 5], 3 * 128 + 5);  // the one-window group is unchanged
    EXPECT_EQ(spectrum[1][77], -5);
}

// Reads n bits at a bit position of a byte string.
uint32_t bits_at(const uint8_t *data, std::size_t size, int64_t pos, int n) {
    BitReader r;
    bit_reader_init(&r, data, size);
    seek_bits(r, static_cast<uint64_t>(pos));
    return read_bits(r, n);
}

TEST(SegmentBuffer, CopiesLayersPadsSegmentsAndFillsPastTheFrame) {
    std::vector<uint8_t> frame(20);
    std::mt19937 rng(7);
    for (auto &v : frame) v = static_cast<uint8_t>(rng() | 0x11);  // no zero byte
    FrameHeader h;
    h.frame_bits = 160;
    LayerInfo layers[kLayerRecords];
    // Layer 2 runs 15 bits past the frame's end, layer 3 lies wholly behind it.
    const int32_t starts[] = {40, 70, 100, 175, 180};
    const int32_t last[] = {0, 1, 1, 1};
    for (int i = 0; i < 5; ++i) layers[i].start_bit = starts[i];
    for (int i = 0; i < 4; ++i) layers[i].last_in_cband = last[i];

    BitReader r;
    bit_reader_init(&r, frame.data(), frame.size());
    skip_bits(r, 40);
    BitWriter seg;
    ASSERT_EQ(bit_writer_open(&seg, 2048), 0);
    ASSERT_EQ(build_segment_buffer(h, layers, 4, 40, r, &seg), Status::kOk);
    // Layer 0 continues into layer 1 unpadded; 32 zero bits close each
    // segment; layer 2 copies 60 frame bits and then two zero bytes for its
    // last 15 bits, so it takes 80 bits instead of 75.
    EXPECT_EQ(layers[0].segment_pos, 40);
    EXPECT_EQ(layers[1].segment_pos, 70);
    EXPECT_EQ(layers[2].segment_pos, 132);
    EXPECT_EQ(layers[3].segment_pos, 244);
    EXPECT_EQ(bits_written(&seg), 244 + 8 + 32);
    const uint8_t *out = seg.buf;
    const std::size_t size = static_cast<std::size_t>(seg.end);
    for (int64_t p = 40; p < 100; p += 10)
        EXPECT_EQ(bits_at(out, size, p, 10), bits_at(frame.data(), 20, p, 10)) << p;
    EXPECT_EQ(bits_at(out, size, 100, 32), 0u);
    for (int64_t p = 100; p < 160; p += 20)
        EXPECT_EQ(bits_at(out, size, p + 32, 20), bits_at(frame.data(), 20, p, 20)) << p;
    EXPECT_EQ(bits_at(out, size, 192, 32), 0u);
    EXPECT_EQ(bits_at(out, size, 224, 20), 0u);
    bit_writer_close(&seg);
}

TEST(SegmentBuffer, GrowsForALayerLargerThanTheBuffer) {
    std::vector<uint8_t> frame(16, 0xA5);
    FrameHeader h;
    h.frame_bits = 128;
    LayerInfo layers[kLayerRecords];
    layers[0] = LayerInfo{};
    layers[0].start_bit = 16;
    layers[0].last_in_cband = 1;
    layers[1].start_bit = 16 + 3000 * 8;  // 3000 bytes, nearly all behind the frame
    BitReader r;
    bit_reader_init(&r, frame.data(), frame.size());
    skip_bits(r, 16);
    BitWriter seg;
    ASSERT_EQ(bit_writer_open(&seg, 2048), 0);
    ASSERT_EQ(build_segment_buffer(h, layers, 1, 16, r, &seg), Status::kOk);
    EXPECT_EQ(seg.end, 2 + 3000 + 4);
    EXPECT_EQ(seg.buf[2], 0xA5);
    EXPECT_EQ(seg.buf[15], 0xA5);
    EXPECT_EQ(seg.buf[16], 0);
    bit_writer_close(&seg);
}

TEST(LayeredDecoder, MaxSfbZeroDecodesSilenceWithoutTouchingLayers) {
    for (uint32_t ws : {0u, 2u}) {
        HeaderFields f;
        f.channels = 2;
        f.window_sequence = ws;
        f.max_sfb = 0;
        f.top_layer = 10;
        f.sba_mode = 1;
        f.frame_length = 100;
        auto s = fresh_state(44100, 2);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 1024; ++i) s->spectrum[ch][i] = 99;
        s->bsac.layers[3].spec_end = -3;
        s->bsac.layers[3].start_bit = -3;
        const std::vector<uint8_t> frame = make_frame(f, 1);
        const long allocations = mem_allocation_count();
        ASSERT_EQ(decode(s.get(), frame), 0) << ws;
        EXPECT_TRUE(all_zero(s->spectrum[0], 1024));
        EXPECT_TRUE(all_zero(s->spectrum[1], 1024));
        EXPECT_EQ(s->bsac.layers[3].spec_end, -3);
        EXPECT_EQ(s->bsac.layers[3].start_bit, -3);
        EXPECT_EQ(mem_allocation_count(), allocations);
    }
}

TEST(LayeredDecoder, RefusesFramesWithTooManyLayers) {
    struct Case {
        uint32_t ws, base_band, max_sfb;
        int32_t base_count;  // base sub-layers of the frame
    } cases[] = {
        {0, 31, 49, 31},  // 992 coefficients in 32-coefficient bands
        {2, 31, 14, 32},  // eight one-window groups of 116 coefficients: 4 each
    };
    for (const Case &c : cases) {
        HeaderFields f;
        f.window_sequence = c.ws;
        f.base_band = c.base_band;
        f.max_sfb = c.max_sfb;
        f.top_layer = 63;
        f.frame_length = 400;
        const std::vector<uint8_t> frame = make_frame(f, 3);
        // base_count + target = 63 decodes; 64 has no arithmetic-decoder slot.
        auto s = fresh_state(48000, 1);
        EXPECT_EQ(decode(s.get(), frame, 16 + 63 - c.base_count), 0) << c.ws;
        EXPECT_EQ(s->bsac.base_layer_count, c.base_count);
        EXPECT_EQ(decode(s.get(), frame, 16 + 64 - c.base_count), -1) << c.ws;
        EXPECT_EQ(decode(s.get(), frame, 16 + 63), -1) << c.ws;
    }
    // More than 99 layers in all: refused even when few are decoded. The
    // 6-bit top_layer cannot get there with these tables (at most 32 + 63),
    // so the header is changed after parsing.
    HeaderFields f;
    f.base_band = 31;
    f.max_sfb = 49;
    f.frame_length = 400;
    auto s = fresh_state(48000, 1);
    EXPECT_EQ(decode(s.get(), make_frame(f, 4), 16, [](FrameHeader &h) { h.top_layer = 69; }), -1);
    EXPECT_EQ(decode(s.get(), make_frame(f, 4), 16, [](FrameHeader &h) { h.top_layer = 68; }), 0);
}

TEST(LayeredDecoder, RefusesWindowGroupsThatDoNotCoverEightWindows) {
    // The one check of the frame's channels and window groups, which the
    // parser makes and every later stage relies on.
    struct Case {
        const char *what;
        int32_t channels, window_sequence;
        std::vector<int32_t> lengths;
        bool valid;
    } cases[] = {
        {"one group of eight", 1, 2, {8}, true},
        {"eight groups of one", 2, 2, {1, 1, 1, 1, 1, 1, 1, 1}, true},
        {"three groups", 2, 2, {3, 1, 4}, true},
        {"a long window", 2, 0, {1}, true},
        {"a group of nine", 1, 2, {9}, false},
        {"an empty group", 1, 2, {8, 0}, false},
        {"seven windows", 1, 2, {3, 4, 0}, false},
        {"two groups of a long window", 1, 1, {1, 1}, false},
        {"no channel", 0, 0, {1}, false},
        {"three channels", 3, 2, {8}, false},
    };
    for (const Case &c : cases) {
        FrameHeader h;
        h.channels = c.channels;
        h.window_sequence = c.window_sequence;
        h.num_window_groups = static_cast<int32_t>(c.lengths.size());
        for (int g = 0; g < kMaxWindowGroups; ++g)
            h.window_group_length[g] = g < h.num_window_groups ? c.lengths[g] : 0;
        EXPECT_EQ(frame_shape_valid(h), c.valid) << c.what;
    }
    // Through the parser: a frame of every grouping decodes, a stream of a
    // channel count the stages cannot take has its frames refused there.
    HeaderFields f;
    f.window_sequence = 2;
    f.max_sfb = 14;
    f.frame_length = 200;
    for (uint32_t grouping : {0x00u, 0x55u, 0x7Fu}) {
        f.scale_factor_grouping = grouping;
        auto s = fresh_state(48000, 1);
        EXPECT_EQ(decode(s.get(), make_frame(f, 5)), 0) << grouping;
    }
    auto s = fresh_state(48000, 1);
    s->header.channels = 3;
    EXPECT_EQ(decode(s.get(), make_frame(f, 5)), -2);
}

TEST(LayeredDecoder, EmptyBaseLayerDecodesNothingInTheBase) {
    struct Case {
        int32_t rate;
        uint32_t ws, base_band, grouping, max_sfb, sba_mode;
    } cases[] = {
        {48000, 0, 0, 0, 40, 0},
        {48000, 0, 0, 0, 40, 1},
        {16000, 2, 5, 0x00, 15, 0},  // one-window groups: base ends round to 0
        {16000, 2, 5, 0x00, 15, 1},
        {8000, 2, 5, 0x2A, 15, 0},  // groups of 1, 2, 2, 2, 1 windows: all below 64
    };
    for (const Case &c : cases) {
        for (uint32_t seed = 0; seed < 8; ++seed) {
            HeaderFields f;
            f.channels = 2;
            f.window_sequence = c.ws;
            f.base_band = c.base_band;
            f.scale_factor_grouping = c.grouping;
            f.max_sfb = c.max_sfb;
            f.sba_mode = c.sba_mode;
            f.top_layer = 20;
            f.ms_mask_present = 3;
            f.frame_length = 300;
            const std::vector<uint8_t> frame = make_frame(f, seed);
            auto s = fresh_state(c.rate, 2);
            // Only the base layer: it has no coefficients.
            ASSERT_EQ(decode(s.get(), frame, 16), 0) << c.rate << " " << c.ws;
            EXPECT_EQ(s->bsac.base_layer_count, 1);
            EXPECT_EQ(s->bsac.layers[0].spec_end, 0);
            EXPECT_EQ(s->bsac.layers[0].sfb_end, 1);
            EXPECT_TRUE(all_zero(s->spectrum[0], 1024));
            EXPECT_TRUE(all_zero(s->spectrum[1], 1024));
            // Band 1 and up are not due before the first enhancement layer.
            for (int b = 1; b < 136; ++b) ASSERT_EQ(s->side.scalefactor[0][b], 0) << b;
            // All layers.
            EXPECT_EQ(decode(s.get(), frame), 0);
        }
    }
}

// Random frames of many shapes, each decoded in a stream state and in a
// fresh state: results must agree (the caches only save recomputation), and
// the spectra must respect what the layout allows.
TEST(LayeredDecoder, RandomFramesStayInBoundsAndIgnoreCaches) {
    struct Stream {
        int32_t rate, channels;
    } streams[] = {{48000, 1}, {44100, 2}, {32000, 2}, {22050, 1}, {16000, 2}, {8000, 1}};
    std::mt19937 rng(2024);
    for (const Stream &st : streams) {
        auto s = fresh_state(st.rate, st.channels);
        for (int n = 0; n < 40; ++n) {
            HeaderFields f;
            f.channels = st.channels;
            f.window_sequence = rng() % 4;
            const bool is_short = f.window_sequence == 2;
            const uint32_t bands =
                static_cast<uint32_t>(is_short ? s->bands.num_swb_short : s->bands.num_swb_long);
            // Repeat shapes often so that the caches are used.
            f.max_sfb = n % 3 == 0 ? rng() % (bands + 1) : bands - 1;
            f.base_band = n % 3 == 0 ? rng() % 32 : 6;
            f.top_layer = n % 3 == 0 ? rng() % 64 : 30;
            f.sba_mode = rng() % 2;
            f.base_snf_thr = rng() % 4;
            f.scale_factor_grouping = rng() % 128;
            f.pns_data_present = rng() % 2;
            f.pns_start_sfb = rng() % 20;
            f.ms_mask_present = rng() % 4;
            for (int ch = 0; ch < 2; ++ch) {
                f.max_scalefactor[ch] = rng() % 256;
                f.cband_si_type[ch] = rng() % 32;
                f.base_scf_model[ch] = rng() % 8;
                f.enh_scf_model[ch] = rng() % 8;
                f.max_sfb_si_len[ch] = rng() % 16;
            }
            f.frame_length = 40 + rng() % 470;
            const std::vector<uint8_t> frame = make_frame(f, static_cast<uint32_t>(rng()));
            const int a = 16 + static_cast<int>(rng() % 64);

            const int result = decode(s.get(), frame, a);
            ASSERT_TRUE(result == 0 || result == -1);
            auto fresh = fresh_state(st.rate, st.channels);
            ASSERT_EQ(decode(fresh.get(), frame, a), result) << n;
            if (result != 0) continue;
            const FrameHeader &h = s->header;
            for (int ch = 0; ch < st.channels; ++ch) {
                ASSERT_EQ(std::memcmp(s->spectrum[ch], fresh->spectrum[ch], sizeof s->spectrum[ch]),
                          0)
                    << n;
                ASSERT_EQ(std::memcmp(s->side.scalefactor[ch], fresh->side.scalefactor[ch],
                                      sizeof s->side.scalefactor[ch]),
                          0)
                    << n;
                // No coefficient has more magnitude bits than the planes of
                // its own coding band (in the group's decoding order).
                for (int g = 0; g < (is_short ? h.num_window_groups : 1); ++g) {
                    const int32_t *q =
                        is_short ? s->bsac.quant_spec_interleaved[ch] : s->spectrum[ch];
                    const int32_t first = s->bsac.window_start[g] * 128;
                    const int32_t len = is_short ? 128 * h.window_group_length[g] : 1024;
                    for (int32_t j = 0; j < len; ++j) {
                        const int32_t v = q[first + j];
                        const int planes = s->side.cband_info[ch][g][j / 32] & 0xFF;
                        ASSERT_LT(v < 0 ? -v : v, 1 << planes) << "group " << g << " j " << j;
                    }
                }
                for (int i = 0; i < 1024; ++i) {
                    const int32_t v = s->spectrum[ch][i];
                    ASSERT_LT(v < 0 ? -v : v, 1 << 15);
                    // Nothing beyond the coded bands of each window.
                    const int k = is_short ? i % 128 : i;
                    const int end = is_short ? s->bands.swb_offset_short[h.max_sfb]
                                             : s->bands.swb_offset_long[h.max_sfb];
                    if (k >= end) {
                        ASSERT_EQ(v, 0) << "coefficient " << i << " frame " << n;
                    }
                }
            }
        }
    }
}

// The target rate bounds the decoded bandwidth: a = 16 decodes the base
// layer only, every kbit/s more one enhancement layer, never more than
// top_layer of them.
TEST(LayeredDecoder, TargetLimitsTheDecodedBandwidth) {
    struct Case {
        int32_t rate;
        uint32_t sba_mode;
        int32_t a, extent;
    } cases[] = {
        {48000, 0, 16, 160}, {48000, 0, 18, 184}, {48000, 1, 19, 192}, {24000, 0, 17, 176},
        {16000, 1, 17, 192}, {16000, 0, 19, 256}, {8000, 0, 17, 224},  {8000, 1, 18, 288},
    };
    for (const Case &c : cases) {
        for (uint32_t seed = 0; seed < 4; ++seed) {
            HeaderFields f;
            f.channels = 2;
            f.sba_mode = c.sba_mode;
            f.base_band = 5;
            f.max_sfb = 40;
            f.top_layer = 12;
            f.frame_length = 500;
            const std::vector<uint8_t> frame = make_frame(f, seed);
            auto s = fresh_state(c.rate, 2);
            ASSERT_EQ(decode(s.get(), frame, c.a), 0);
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_TRUE(all_zero(s->spectrum[ch] + c.extent, 1024 - c.extent))
                    << c.rate << " a " << c.a;
        }
    }
    // A target above top_layer decodes what the full frame holds.
    HeaderFields f;
    f.max_sfb = 40;
    f.top_layer = 12;
    f.frame_length = 300;
    const std::vector<uint8_t> frame = make_frame(f, 9);
    auto full = fresh_state(48000, 1);
    auto above = fresh_state(48000, 1);
    ASSERT_EQ(decode(full.get(), frame, 16 + 12), 0);
    ASSERT_EQ(decode(above.get(), frame, 64), 0);
    EXPECT_EQ(std::memcmp(full->spectrum, above->spectrum, sizeof full->spectrum), 0);
    EXPECT_FALSE(all_zero(full->spectrum[0], 1024));
}

TEST(LayeredDecoder, SegmentBufferIsOneAllocationPerSbaFrame) {
    HeaderFields f;
    f.channels = 2;
    f.max_sfb = 40;
    f.base_band = 6;
    f.top_layer = 24;
    f.frame_length = 400;
    for (uint32_t sba : {0u, 1u}) {
        f.sba_mode = sba;
        const std::vector<uint8_t> frame = make_frame(f, 11);
        auto s = fresh_state(16000, 2);
        const long before = mem_allocation_count();
        ASSERT_EQ(decode(s.get(), frame), 0);
        EXPECT_EQ(mem_allocation_count() - before, static_cast<long>(sba));
        if (sba) {
            // A refused allocation fails the frame.
            mem_fail_nth_allocation(1);
            EXPECT_EQ(decode(s.get(), frame), -1);
            mem_fail_nth_allocation(0);
            EXPECT_EQ(decode(s.get(), frame), 0);
            // With a buffer of the state's own (a decoder instance's), frames
            // allocate nothing and decode to the same spectrum.
            const std::vector<int32_t> want(&s->spectrum[0][0], &s->spectrum[0][0] + 2048);
            ASSERT_EQ(bit_writer_open(&s->bsac.segments, kSegmentBufferBytes), 0);
            const long kept = mem_allocation_count();
            for (int n = 0; n < 3; ++n) {
                ASSERT_EQ(decode(s.get(), frame), 0);
                EXPECT_EQ(std::vector<int32_t>(&s->spectrum[0][0], &s->spectrum[0][0] + 2048),
                          want);
            }
            EXPECT_EQ(mem_allocation_count(), kept);
            bit_writer_close(&s->bsac.segments);
        }
    }
}

}  // namespace
}  // namespace kqbsac
