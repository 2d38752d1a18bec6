// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <vector>

#include "bsac/layer_layout.h"

namespace kqbsac {
namespace {

TEST(LayerBudget, TellingRows) {
    struct Case {
        int32_t rate, channels, k, bits;
    } cases[] = {
        {48000, 1, 0, 336}, {48000, 1, 1, 360}, {48000, 2, 0, 672}, {48000, 2, 1, 720},
        {44100, 2, 0, 736}, {44100, 2, 1, 784}, {32000, 1, 0, 512}, {32000, 1, 1, 544},
        {22050, 1, 0, 736}, {22050, 1, 1, 784}, {8000, 1, 0, 2048},
    };
    for (const Case &c : cases) {
        LayerInfo layers[kLayerRecords];
        build_layer_budget(c.rate, c.channels, 1024, layers);
        EXPECT_EQ(layers[c.k].budget_bits, c.bits) << c.rate << " ch" << c.channels << " k" << c.k;
    }
}

// Every record is its layer's share of a frame, rounded down to whole bytes
// per channel: b bits per channel satisfy b <= 1024 * rate / fs < b + 8 for
// the layer's rate of 16 + k kbit/s; stereo has twice mono's; and the
// structure members are zeroed even when the records held data before.
TEST(LayerBudget, EveryRecordIsItsRateRoundedDownToWholeBytes) {
    for (int32_t fs : {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000}) {
        LayerInfo mono[kLayerRecords], stereo[kLayerRecords];
        for (LayerInfo &l : stereo) l = LayerInfo{7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
        build_layer_budget(fs, 1, 1024, mono);
        build_layer_budget(fs, 2, 1024, stereo);
        for (int k = 0; k < kLayerRecords; ++k) {
            const int64_t b = mono[k].budget_bits, frame_bits = 1024 * (16000 + 1000 * int64_t{k});
            ASSERT_EQ(b % 8, 0) << fs << " k" << k;
            EXPECT_LE(b * fs, frame_bits) << fs << " k" << k;
            EXPECT_GT((b + 8) * fs, frame_bits) << fs << " k" << k;
            EXPECT_EQ(stereo[k].budget_bits, 2 * b) << fs << " k" << k;
            const LayerInfo &l = stereo[k];
            EXPECT_EQ(l.group | l.spec_end | l.cband_end | l.sfb_end | l.last_in_cband |
                          l.start_bit | l.si_bits | l.leftover_bits | l.segment_pos,
                      0);
        }
    }
}

// A stream's tables and a header for layout tests.
struct Layout {
    BandTables bands;
    FrameHeader h;
    int32_t sbo[8][52] = {};
    LayerInfo layers[kLayerRecords];
    LayoutCache cache;
    int32_t base_layer_count = 0;

    explicit Layout(int32_t rate, int32_t channels = 1) {
        build_band_tables(rate, 1024, &bands);
        reset_header_stream_state(&h, bands.sf_index, rate, channels, 1024);
        build_layer_budget(rate, channels, 1024, layers);
    }
    int32_t structure(int32_t ws, int32_t base_band, int32_t max_sfb, int32_t top_layer,
                      std::vector<int32_t> groups = {1}) {
        h.window_sequence = ws;
        h.base_band = base_band;
        h.max_sfb = max_sfb;
        h.top_layer = top_layer;
        h.num_window_groups = static_cast<int32_t>(groups.size());
        for (int g = 0; g < 8; ++g)
            h.window_group_length[g] = g < h.num_window_groups ? groups[g] : 0;
        build_scaled_band_offsets(h, bands, &cache, sbo);
        const int32_t num_swb =
            ws == EIGHT_SHORT_SEQUENCE ? bands.num_swb_short : bands.num_swb_long;
        base_layer_count = compute_layer_structure(h, &cache, sbo, num_swb, layers);
        return base_layer_count;
    }
};

TEST(LayerStructure, LongWindowTellingRows) {
    struct Case {
        int32_t rate;
        int32_t enh_ends[4];
    } cases[] = {
        {48000, {172, 184, 192, 204}}, {44100, {172, 184, 192, 204}}, {24000, {176, 192, 208, 224}},
        {32000, {176, 192, 208, 224}}, {16000, {192, 224, 256, 288}}, {8000, {224, 288, 352, 416}},
    };
    for (const Case &c : cases) {
        Layout l(c.rate);
        ASSERT_EQ(l.structure(ONLY_LONG_SEQUENCE, 5, l.bands.num_swb_long, 20), 5) << c.rate;
        EXPECT_EQ(l.cache.base_layer_count, 5);
        for (int j = 0; j < 5; ++j) {
            EXPECT_EQ(l.layers[j].spec_end, 32 * (j + 1)) << c.rate;
            EXPECT_EQ(l.layers[j].cband_end, j + 1);
            EXPECT_EQ(l.layers[j].last_in_cband, 1);
        }
        for (int e = 0; e < 4; ++e) {
            EXPECT_EQ(l.layers[5 + e].spec_end, c.enh_ends[e]) << c.rate << " e" << e;
            EXPECT_EQ(l.layers[5 + e].cband_end, (c.enh_ends[e] + 31) / 32);
            EXPECT_EQ(l.layers[5 + e].group, 0);
        }
    }
}

TEST(LayerStructure, FortyEightKhzFlagsAndBandEnds) {
    Layout l(48000);
    l.structure(ONLY_LONG_SEQUENCE, 5, 49, 20);
    struct Row {
        int32_t spec_end, cband_end, last, sfb_end;
    } rows[] = {
        {32, 1, 1, 8},   {64, 2, 1, 13},  {96, 3, 1, 17},  {128, 4, 1, 20},
        {160, 5, 1, 22}, {172, 6, 0, 24}, {184, 6, 0, 24}, {192, 6, 1, 24},
        {204, 7, 0, 26}, {216, 7, 0, 26}, {224, 7, 1, 26},
    };
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(l.layers[i].spec_end, rows[i].spec_end) << i;
        EXPECT_EQ(l.layers[i].cband_end, rows[i].cband_end) << i;
        EXPECT_EQ(l.layers[i].last_in_cband, rows[i].last) << i;
        EXPECT_EQ(l.layers[i].sfb_end, rows[i].sfb_end) << i;
    }
    // From the last layer of the frame (record 24) on, every record ends a run.
    for (int i = 24; i < kLayerRecords; ++i) EXPECT_EQ(l.layers[i].last_in_cband, 1) << i;
}

TEST(LayerStructure, LayersBeyondTheGroupEndAddNothing) {
    Layout l(48000);
    // max_sfb 12 ends the coded coefficients at 56.
    ASSERT_EQ(l.structure(ONLY_LONG_SEQUENCE, 2, 12, 6), 2);
    EXPECT_EQ(l.layers[0].spec_end, 32);
    EXPECT_EQ(l.layers[0].last_in_cband, 1);
    for (int i = 1; i < kLayerRecords; ++i) {
        EXPECT_EQ(l.layers[i].spec_end, 56) << i;
        EXPECT_EQ(l.layers[i].cband_end, 2) << i;
        EXPECT_EQ(l.layers[i].sfb_end, 12) << i;
        // Layers 1 .. 7 of the frame stay in one coding band; record 7 is the last.
        EXPECT_EQ(l.layers[i].last_in_cband, i >= 7 ? 1 : 0) << i;
    }
}

TEST(LayerStructure, ShortGroupsAtFortyEightKhz) {
    Layout l(48000);
    // Groups of 3, 1 and 4 windows: raw base ends 60, 20 and 80 round to 52, 20, 84.
    ASSERT_EQ(l.structure(EIGHT_SHORT_SEQUENCE, 5, 14, 12, {3, 1, 4}), 6);
    struct Row {
        int32_t group, spec_end, cband_end, last;
    } rows[] = {
        {0, 32, 1, 1},
        {0, 52, 2, 1},
        {1, 20, 1, 1},
        {2, 32, 1, 1},
        {2, 64, 2, 1},
        {2, 84, 3, 1},
        // Enhancement layers 0..2 widen group 0, 3 group 1, 4..7 group 2, 8 group 0 again.
        {0, 64, 2, 1},
        {0, 76, 3, 0},
        {0, 88, 3, 1},
        {1, 32, 1, 1},
        {2, 96, 3, 1},
        {2, 108, 4, 0},
        {2, 120, 4, 0},
        {2, 128, 4, 1},
        {0, 96, 3, 1},
    };
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(l.layers[i].group, rows[i].group) << i;
        EXPECT_EQ(l.layers[i].spec_end, rows[i].spec_end) << i;
        EXPECT_EQ(l.layers[i].cband_end, rows[i].cband_end) << i;
        EXPECT_EQ(l.layers[i].last_in_cband, rows[i].last) << i;
    }
    // Short band offsets of 48 kHz scaled by the group length: group 0 bands
    // end at 12, 24, 36, 48, 60, ... so a run ending at 52 needs band 5 (60).
    EXPECT_EQ(l.sbo[0][5], 60);
    EXPECT_EQ(l.sbo[2][14], 512);
    EXPECT_EQ(l.sbo[1][15], 0);
    EXPECT_EQ(l.layers[1].sfb_end, 5);
    EXPECT_EQ(l.layers[2].sfb_end, 5);  // group 1: offsets 4 .. 20 at band 5
    EXPECT_EQ(l.layers[7].sfb_end, 7);  // the run 76, 88 of group 0: 88 needs band 7 (3 x 36 = 108)
}

TEST(LayerStructure, EmptyBaseLayerIsOneEmptySubLayer) {
    struct Case {
        int32_t rate, ws, base_band;
        std::vector<int32_t> groups;
        int32_t first_enh_end;
    } cases[] = {
        {48000, ONLY_LONG_SEQUENCE, 0, {1}, 12},
        {16000, ONLY_LONG_SEQUENCE, 0, {1}, 32},
        // One-window groups at 16 kHz: a raw base end of 20 rounds down to 0.
        {16000, EIGHT_SHORT_SEQUENCE, 5, {1, 1, 1, 1, 1, 1, 1, 1}, 32},
        {8000, EIGHT_SHORT_SEQUENCE, 5, {1, 2, 3, 2}, 64},  // 20, 40, 60, 40 round to 0
        {48000, EIGHT_SHORT_SEQUENCE, 0, {8}, 12},
    };
    for (const Case &c : cases) {
        Layout l(c.rate);
        const int32_t max_sfb = c.ws == EIGHT_SHORT_SEQUENCE ? l.bands.num_swb_short : 40;
        ASSERT_EQ(l.structure(c.ws, c.base_band, max_sfb, 3, c.groups), 1) << c.rate;
        EXPECT_EQ(l.layers[0].group, 0);
        EXPECT_EQ(l.layers[0].spec_end, 0);
        EXPECT_EQ(l.layers[0].cband_end, 0);
        EXPECT_EQ(l.layers[0].sfb_end, 1);
        EXPECT_EQ(l.layers[0].last_in_cband, 1);
        EXPECT_EQ(l.layers[1].group, 0);
        EXPECT_EQ(l.layers[1].spec_end, c.first_enh_end) << c.rate;
    }
    // A 16 kHz group of two windows does reach 32: no empty sub-layer then.
    Layout l(16000);
    EXPECT_EQ(l.structure(EIGHT_SHORT_SEQUENCE, 5, 15, 3, {2, 1, 1, 1, 1, 1, 1}), 1);
    EXPECT_EQ(l.layers[0].spec_end, 32);
    EXPECT_EQ(l.layers[0].cband_end, 1);
}

TEST(LayerStructure, LongWindowCacheAndRowZero) {
    Layout l(48000);
    l.structure(ONLY_LONG_SEQUENCE, 5, 49, 20);
    // The same long-window parameters keep the records as they are.
    l.layers[3].spec_end = -7;
    EXPECT_EQ(l.structure(LONG_STOP_SEQUENCE, 5, 49, 20), 5);
    EXPECT_EQ(l.layers[3].spec_end, -7);
    // A changed top_layer recomputes.
    EXPECT_EQ(l.structure(ONLY_LONG_SEQUENCE, 5, 49, 21), 5);
    EXPECT_EQ(l.layers[3].spec_end, 128);

    // After a short-window frame both row 0 and the records are rebuilt,
    // although base_band, max_sfb and top_layer are those of the last long frame.
    l.structure(EIGHT_SHORT_SEQUENCE, 5, 14, 21, {8});
    EXPECT_EQ(l.sbo[0][1], 32);
    l.layers[3].spec_end = -7;
    EXPECT_EQ(l.structure(ONLY_LONG_SEQUENCE, 5, 49, 21), 5);
    EXPECT_EQ(l.sbo[0][1], 4);
    EXPECT_EQ(l.sbo[0][49], 1024);
    EXPECT_EQ(l.sbo[0][50], 0);
    EXPECT_EQ(l.layers[3].spec_end, 128);
    EXPECT_EQ(l.cache.offsets_window_sequence, ONLY_LONG_SEQUENCE);
    EXPECT_EQ(l.cache.structure_window_sequence, ONLY_LONG_SEQUENCE);
}

// Short-window frames grouped alike reuse the records; any change of the
// grouping or of the fields the structure depends on recomputes them, to
// what a fresh layout gives, and so does a long-window frame between.
TEST(LayerStructure, ShortWindowCache) {
    Layout l(48000, 2);
    const std::vector<int32_t> grouping = {3, 1, 4};
    l.structure(EIGHT_SHORT_SEQUENCE, 3, 14, 30, grouping);
    l.layers[3].spec_end = -7;
    EXPECT_EQ(l.structure(EIGHT_SHORT_SEQUENCE, 3, 14, 30, grouping), l.cache.base_layer_count);
    EXPECT_EQ(l.layers[3].spec_end, -7);

    struct Frame {
        const char *name;
        int32_t ws, base_band, max_sfb, top_layer;
        std::vector<int32_t> groups;
    } frames[] = {
        {"other grouping", EIGHT_SHORT_SEQUENCE, 3, 14, 30, {3, 1, 3, 1}},
        {"the first grouping again", EIGHT_SHORT_SEQUENCE, 3, 14, 30, {3, 1, 4}},
        {"other max_sfb", EIGHT_SHORT_SEQUENCE, 3, 12, 30, {3, 1, 4}},
        {"other base_band", EIGHT_SHORT_SEQUENCE, 4, 12, 30, {3, 1, 4}},
        {"other top_layer", EIGHT_SHORT_SEQUENCE, 4, 12, 31, {3, 1, 4}},
        {"a long window", ONLY_LONG_SEQUENCE, 4, 12, 31, {1}},
        {"short again, as before the long one", EIGHT_SHORT_SEQUENCE, 4, 12, 31, {3, 1, 4}},
    };
    for (const Frame &f : frames) {
        SCOPED_TRACE(f.name);
        l.layers[3].spec_end = -7;
        const int32_t count = l.structure(f.ws, f.base_band, f.max_sfb, f.top_layer, f.groups);
        Layout fresh(48000, 2);
        EXPECT_EQ(count, fresh.structure(f.ws, f.base_band, f.max_sfb, f.top_layer, f.groups));
        for (int i = 0; i < kLayerRecords; ++i) {
            const LayerInfo &a = l.layers[i], &b = fresh.layers[i];
            ASSERT_EQ(a.group, b.group) << i;
            ASSERT_EQ(a.spec_end, b.spec_end) << i;
            ASSERT_EQ(a.cband_end, b.cband_end) << i;
            ASSERT_EQ(a.sfb_end, b.sfb_end) << i;
            ASSERT_EQ(a.last_in_cband, b.last_in_cband) << i;
        }
    }
}

// Records laid out by hand for the position tests: mono, cband_si_type 0
// (6 bits per later coding band, 11 for coding band 0) and max_sfb_si_len 0
// (5 bits per band); record i brings coding band i (none after cbands) and band i.
struct Positions {
    FrameHeader h;
    LayerInfo layers[kLayerRecords];

    Positions(int32_t base_count, int32_t top_layer, int32_t frame_bits,
              std::vector<int32_t> budgets) {
        reset_header_stream_state(&h, 3, 48000, 1, 1024);
        h.top_layer = top_layer;
        h.frame_bits = frame_bits;
        h.cband_si_type[0] = 0;
        h.max_sfb_si_len[0] = 0;
        for (int i = 0; i < kLayerRecords; ++i) {
            layers[i].cband_end = std::min(i + 1, base_count);
            layers[i].sfb_end = i + 1;
            layers[i].budget_bits = i < static_cast<int>(budgets.size()) ? budgets[i] : 0;
        }
    }
    std::vector<int32_t> starts(int32_t base_count, int32_t b) {
        compute_layer_positions(h, layers, base_count, b);
        std::vector<int32_t> s;
        for (int i = 0; i <= base_count + h.top_layer; ++i) s.push_back(layers[i].start_bit);
        return s;
    }
};

TEST(LayerPositions, SideInformationEstimate) {
    FrameHeader h;
    reset_header_stream_state(&h, 3, 48000, 2, 1024);
    h.top_layer = 0;
    h.frame_bits = 4000;
    h.cband_si_type[0] = 12;  // 8 bits per later coding band
    h.cband_si_type[1] = 31;  // 12 bits
    h.max_sfb_si_len[0] = 3;  // 8 bits per band
    h.max_sfb_si_len[1] = 0;  // 5 bits per band
    LayerInfo layers[kLayerRecords];
    // Two groups taking turns; each group counts its own coding bands and bands.
    const int32_t rows[4][3] = {{0, 1, 2}, {1, 2, 3}, {0, 2, 2}, {1, 2, 4}};
    for (int i = 0; i < 4; ++i) {
        layers[i].group = rows[i][0];
        layers[i].cband_end = rows[i][1];
        layers[i].sfb_end = rows[i][2];
    }
    compute_layer_positions(h, layers, 4, 100);
    EXPECT_EQ(layers[0].si_bits, 22 + 2 * 13);
    EXPECT_EQ(layers[1].si_bits, 22 + 20 + 3 * 13);
    EXPECT_EQ(layers[2].si_bits, 20);
    EXPECT_EQ(layers[3].si_bits, 13);
}

TEST(LayerPositions, ExcessSpreadOverBaseSubLayers) {
    // Seven base sub-layers (estimates 16, then 11 each) and one enhancement
    // layer (estimate 5) starting at 400; the base layers pack down to 318.
    const std::vector<int32_t> budgets = {400, 440};
    struct Case {
        int32_t b;
        int32_t extra[7];  // bits above the estimate per base sub-layer
    } cases[] = {{308, {2, 2, 2, 1, 1, 1, 1}},
                 {318, {0, 0, 0, 0, 0, 0, 0}},
                 {311, {1, 1, 1, 1, 1, 1, 1}},
                 {317, {1, 0, 0, 0, 0, 0, 0}}};
    for (const Case &c : cases) {
        Positions p(7, 1, 480, budgets);
        std::vector<int32_t> s = p.starts(7, c.b);
        EXPECT_EQ(s[0], c.b);
        EXPECT_EQ(s[7], 400);
        EXPECT_EQ(s[8], 480);
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(s[i + 1] - s[i] - p.layers[i].si_bits, c.extra[i]) << c.b << " layer " << i;
        EXPECT_EQ(p.layers[99].start_bit, 480);
    }
}

TEST(LayerPositions, DeficitTakenFromEnhancementSlackTopDown) {
    // One base sub-layer (16), enhancement layers of estimates 5 and 5 at
    // budgets 100 and 150; the top layer ends at 200.
    Positions p(1, 2, 200, {100, 150, 200});
    EXPECT_EQ(p.starts(1, 40), (std::vector<int32_t>{40, 100, 150, 200}));
    // b = 140 against a latest start of 84: the top layer's slack of 45 is
    // taken first, then 11 of the 45 of the layer below.
    Positions q(1, 2, 200, {100, 150, 200});
    EXPECT_EQ(q.starts(1, 140), (std::vector<int32_t>{140, 156, 195, 200}));
    // More deficit (106) than slack (45 + 45): the last 16 bits stay
    // uncovered and layer 0 has no room at all.
    Positions r(1, 2, 200, {100, 150, 200});
    EXPECT_EQ(r.starts(1, 190), (std::vector<int32_t>{190, 190, 195, 200}));
}

TEST(LayerPositions, CutToTheFrame) {
    // The top layer's budget (200) lies beyond the frame (120 bits): starts
    // behind the frame are cut to it, the last layer still ends at 200.
    Positions p(1, 2, 120, {100, 150, 200});
    EXPECT_EQ(p.starts(1, 40), (std::vector<int32_t>{40, 100, 120, 200}));
    Positions q(1, 2, 90, {100, 150, 200});
    EXPECT_EQ(q.starts(1, 40), (std::vector<int32_t>{40, 90, 90, 200}));
    // A frame longer than the top layer's budget ends the top layer itself.
    Positions r(1, 2, 260, {100, 150, 200});
    EXPECT_EQ(r.starts(1, 40), (std::vector<int32_t>{40, 100, 150, 260}));
}

}  // namespace
}  // namespace kqbsac
