// SPDX-License-Identifier: BSD-2-Clause
// Side-information decoding through the encoder: each case codes the
// symbols in the order the decoder must read them, followed by a sentinel
// that is decoded after the call, so a symbol read too many or too few
// shows up as well as a wrong value.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "bsac/arith_decoder.h"
#include "bsac/side_info_decoder.h"
#include "bsac/side_info_syntax.h"
#include "tables/bsac_models.h"
#include "writer/arith_encoder.h"

namespace kqbsac {
namespace {

const uint16_t *scf(int m) { return scalefactor_models[m]; }

// Symbols to code, in decoding order.
struct Script {
    std::vector<std::pair<const uint16_t *, int32_t>> symbols;
    Script &operator()(const uint16_t *model, int32_t s) {
        symbols.emplace_back(model, s);
        return *this;
    }
};

// The coded script, a reader over it, and the check that the decoder
// stands exactly behind the script when the call returns.
class Coded {
public:
    explicit Coded(const Script &script) {
        ArithEncoder e;
        arith_encoder_init(&e);
        for (const auto &[model, s] : script.symbols) bits_ += arith_encode_symbol(&e, model, s);
        for (int32_t s : kSentinel) arith_encode_symbol(&e, scf(7), s);
        arith_encoder_flush(&e);
        bytes_ = e.bytes;
        bytes_.push_back(0);
        bit_reader_init(&r, bytes_.data(), bytes_.size());
    }
    int32_t bits() const { return bits_; }
    void expect_at_end() {
        for (int32_t s : kSentinel) {
            int32_t got = -1;
            arith_decode_symbol(scf(7), &got, r, d);
            EXPECT_EQ(got, s) << "decoder not behind the script";
        }
    }
    BitReader r;
    ArithDecoder d;
    SymbolReader in{r, d};  // the decoder's symbol coder over r and d

private:
    static constexpr int32_t kSentinel[3] = {17, 42, 5};
    std::vector<uint8_t> bytes_;
    int32_t bits_ = 0;
};

FrameHeader stereo_header(int32_t ms_mask_present, int32_t max_sfb) {
    FrameHeader h;
    h.channels = 2;
    h.max_sfb = max_sfb;
    h.ms_mask_present = ms_mask_present;
    h.max_scalefactor[0] = 120;
    h.max_scalefactor[1] = 90;
    return h;
}

LayerRange bands(int32_t sfb_start, int32_t sfb_end) {
    LayerRange r;
    r.sfb_start = sfb_start;
    r.sfb_end = sfb_end;
    return r;
}

TEST(CbandSi, ModelsLimitsAndChannelOrder) {
    const struct {
        int32_t type0, type1, cband_start, cband_end;
        std::vector<int32_t> symbols0, symbols1;  // coded, per channel
        std::vector<uint16_t> words0, words1;     // stored cband_info
    } cases[] = {
        // First coding band: model 7 with the first-band limit (type 0: 6).
        {0, 13, 0, 1, {10}, {14}, {6 << 8 | 3}, {14 << 8 | 7}},
        // Every band of a call starting at band 0 is a first band.
        {2, 2, 0, 2, {3, 9}, {8, 0}, {3 << 8 | 2, 8 << 8 | 4}, {8 << 8 | 4, 0}},
        // Later bands: type 22 codes with model 6 and limits to 15 (8 planes).
        {22, 17, 3, 5, {20, 15}, {13, 14}, {15 << 8 | 8, 15 << 8 | 8}, {13 << 8 | 7, 14 << 8 | 7}},
        // Type 12 (model 4) reaches 12 without clamping; type 31 up to 22.
        {12, 31, 7, 8, {12}, {22}, {12 << 8 | 6}, {22 << 8 | 15}},
    };
    for (const auto &c : cases) {
        FrameHeader h = stereo_header(0, 40);
        h.cband_si_type[0] = c.type0;
        h.cband_si_type[1] = c.type1;
        const bool first = c.cband_start == 0;
        const uint16_t *m0 = cband_si_models[first ? 7 : cband_si_type_table[c.type0].later_model];
        const uint16_t *m1 = cband_si_models[first ? 7 : cband_si_type_table[c.type1].later_model];
        Script s;
        for (int32_t v : c.symbols0) s(m0, v);
        for (int32_t v : c.symbols1) s(m1, v);
        Coded coded(s);
        auto side = std::make_unique<SideInfo>();
        LayerRange range;
        range.cband_start = c.cband_start;
        range.cband_end = c.cband_end;
        const int32_t g = 3;
        EXPECT_EQ(code_cband_si(coded.in, side.get(), h, range, g), coded.bits());
        coded.expect_at_end();
        for (size_t i = 0; i < c.words0.size(); ++i) {
            EXPECT_EQ(side->cband_info[0][g][c.cband_start + i], c.words0[i]) << c.type0;
            EXPECT_EQ(side->cband_info[1][g][c.cband_start + i], c.words1[i]) << c.type1;
        }
        EXPECT_EQ(side->cband_info[0][g][c.cband_end], 0) << "band behind the range";
        EXPECT_EQ(side->cband_info[0][g - 1][c.cband_start], 0) << "other group";
    }
}

TEST(CbandSi, MonoReadsOneChannel) {
    FrameHeader h;
    h.channels = 1;
    h.cband_si_type[0] = 8;
    h.cband_si_type[1] = 31;  // ignored
    Coded coded(Script{}(cband_si_models[3], 10)(cband_si_models[3], 2));
    auto side = std::make_unique<SideInfo>();
    LayerRange range;
    range.cband_start = 1;
    range.cband_end = 3;
    EXPECT_EQ(code_cband_si(coded.in, side.get(), h, range, 0), coded.bits());
    coded.expect_at_end();
    EXPECT_EQ(side->cband_info[0][0][1], 10 << 8 | 5);
    EXPECT_EQ(side->cband_info[0][0][2], 2 << 8 | 1);
    EXPECT_EQ(side->cband_info[1][0][1], 0);
}

TEST(SideInfo, MonoScalefactorsAndModelZero) {
    FrameHeader h;
    h.channels = 1;
    h.max_sfb = 20;
    h.max_scalefactor[0] = 100;
    const int32_t model3[2] = {3, 0};
    Coded coded(Script{}(scf(3), 0)(scf(3), 15)(scf(3), 4));
    auto side = std::make_unique<SideInfo>();
    EXPECT_EQ(code_side_info(coded.in, side.get(), h, bands(2, 5), model3, 0), coded.bits());
    coded.expect_at_end();
    EXPECT_EQ(side->scalefactor[0][2], 100);
    EXPECT_EQ(side->scalefactor[0][3], 85);
    EXPECT_EQ(side->scalefactor[0][4], 96);
    EXPECT_EQ(side->scalefactor[0][5], 0);

    // Model 0 reads nothing: every band takes max_scalefactor.
    const int32_t model0[2] = {0, 0};
    Coded none(Script{});
    EXPECT_EQ(code_side_info(none.in, side.get(), h, bands(5, 9), model0, 0), 0);
    none.expect_at_end();
    for (int b = 5; b < 9; ++b) EXPECT_EQ(side->scalefactor[0][b], 100);
}

TEST(SideInfo, StereoOrderForEachMsMaskPresent) {
    // Two bands of group 1 (b = 12 + sfb with max_sfb 12), channel models 2
    // and 4. Stereo symbols and channel 0 first, then channel 1.
    const int32_t g = 1, max_sfb = 12;
    const int32_t models[2] = {2, 4};
    for (int32_t ms = 0; ms < 4; ++ms) {
        SCOPED_TRACE(ms);
        const FrameHeader h = stereo_header(ms, max_sfb);
        Script s;
        // Band sfb 3 gets stereo symbol 1, band 4 symbol 3 (intensity,
        // out of phase, when ms_mask_present is 3).
        const int32_t stereo_sym[2] = {1, 3};
        for (int i = 0; i < 2; ++i) {
            if (ms == 1) s(ms_used_model, i == 0 ? 1 : 0);
            if (ms == 3) s(stereo_info_model, stereo_sym[i]);
            s(scf(2), 5 + i);
        }
        s(scf(4), 7);                // band 3: channel 1 scalefactor
        s(scf(4), ms == 3 ? 3 : 9);  // band 4: intensity symbol 3 -> -2
        Coded coded(s);
        auto side = std::make_unique<SideInfo>();
        EXPECT_EQ(code_side_info(coded.in, side.get(), h, bands(3, 5), models, g), coded.bits());
        coded.expect_at_end();
        const int b3 = g * max_sfb + 3, b4 = b3 + 1;
        EXPECT_EQ(side->ms_used[b3], (ms == 1 || ms == 3) ? 1 : 0);
        EXPECT_EQ(side->ms_used[b4], 0);
        EXPECT_EQ(side->intensity_mode[b3], 0);
        EXPECT_EQ(side->intensity_mode[b4], ms == 3 ? 2 : 0);
        EXPECT_EQ(side->stereo_info_coded[b3], 1);
        EXPECT_EQ(side->stereo_info_coded[b4], 1);
        EXPECT_EQ(side->scalefactor[0][b3], 115);
        EXPECT_EQ(side->scalefactor[0][b4], 114);
        EXPECT_EQ(side->scalefactor[1][b3], 83);
        EXPECT_EQ(side->scalefactor[1][b4], ms == 3 ? -2 : 81);
    }
}

TEST(SideInfo, StereoInfoOnceAndIntensityPositions) {
    // ms_mask_present 3, five bands: band 0 already has its stereo
    // information (no symbol); bands 1..4 are intensity bands whose
    // channel 1 symbols 0..4 map to positions 0, -1, 1, -2, 2.
    FrameHeader h = stereo_header(3, 30);
    const int32_t models[2] = {1, 2};
    Script s;
    s(scf(1), 0);
    for (int i = 1; i < 5; ++i) s(stereo_info_model, 2)(scf(1), 1);
    s(scf(2), 4);  // band 0 keeps intensity_mode 1 from before: position 2
    for (int i = 1; i < 5; ++i) s(scf(2), i - 1);
    Coded coded(s);
    auto side = std::make_unique<SideInfo>();
    side->stereo_info_coded[0] = 1;
    side->intensity_mode[0] = 1;
    EXPECT_EQ(code_side_info(coded.in, side.get(), h, bands(0, 5), models, 0), coded.bits());
    coded.expect_at_end();
    const int32_t positions[5] = {2, 0, -1, 1, -2};
    for (int b = 0; b < 5; ++b) {
        EXPECT_EQ(side->intensity_mode[b], 1) << b;
        EXPECT_EQ(side->scalefactor[1][b], positions[b]) << b;
        EXPECT_EQ(side->scalefactor[0][b], b == 0 ? 120 : 119) << b;
    }

    // Model 0 for channel 1: positions are 0 and nothing is read.
    const int32_t model0[2] = {1, 0};
    Coded z(Script{}(stereo_info_model, 3)(scf(1), 0));
    EXPECT_EQ(code_side_info(z.in, side.get(), h, bands(5, 6), model0, 0), z.bits());
    z.expect_at_end();
    EXPECT_EQ(side->intensity_mode[5], 2);
    EXPECT_EQ(side->scalefactor[1][5], 0);
}

TEST(SideInfoPns, MonoNoiseBandsAndTheEnergyBase) {
    FrameHeader h;
    h.channels = 1;
    h.max_sfb = 40;
    h.max_scalefactor[0] = 70;
    h.pns_start_sfb = 4;
    const int32_t models[2] = {3, 0};
    int32_t first[2] = {1, 1};
    auto side = std::make_unique<SideInfo>();
    {
        // Bands 2..5: no flag below pns_start_sfb; band 4 is plain, band 5
        // the first noise band (energy base 300, difference 6).
        Script s;
        s(scf(3), 1)(scf(3), 2);
        s(noise_flag_model, 0)(scf(3), 3);
        s(noise_flag_model, 1)(noise_energy_base_model, 300)(scf(3), 6);
        Coded coded(s);
        EXPECT_EQ(code_side_info_pns(coded.in, side.get(), h, bands(2, 6), models, first, 0),
                  coded.bits());
        coded.expect_at_end();
    }
    EXPECT_EQ(side->scalefactor[0][2], 69);
    EXPECT_EQ(side->scalefactor[0][3], 68);
    EXPECT_EQ(side->noise_flag[0][4], 0);
    EXPECT_EQ(side->scalefactor[0][4], 67);
    EXPECT_EQ(side->noise_flag[0][5], 1);
    EXPECT_EQ(side->noise_energy_base[0], 300);
    EXPECT_EQ(side->scalefactor[0][5], 294);
    EXPECT_EQ(first[0], 0);
    {
        // A later layer: no new base. With model 0 the energy difference is
        // still read (symbol 1 here), while plain bands read nothing.
        const int32_t model0[2] = {0, 0};
        Coded coded(Script{}(noise_flag_model, 1)(scf(0), 1)(noise_flag_model, 0));
        EXPECT_EQ(code_side_info_pns(coded.in, side.get(), h, bands(6, 8), model0, first, 0),
                  coded.bits());
        coded.expect_at_end();
    }
    EXPECT_EQ(side->scalefactor[0][6], 299);
    EXPECT_EQ(side->scalefactor[0][7], 70);
    EXPECT_EQ(side->noise_energy_base[0], 300);
}

TEST(SideInfoPns, StereoOrderForEachMsMaskPresent) {
    // Bands 1..3 with pns_start_sfb 2. Band 1: no noise flags. Band 2:
    // channel 1 noisy only. Band 3: both noisy, and with ms_mask_present 3
    // intensity out of phase, so a noise_mode follows the flags.
    for (int32_t ms = 0; ms < 4; ++ms) {
        SCOPED_TRACE(ms);
        FrameHeader h = stereo_header(ms, 10);
        h.pns_start_sfb = 2;
        const int32_t models[2] = {2, 3};
        int32_t first[2] = {1, 1};
        const bool flags = ms != 2;
        Script s;
        // Channel 0 pass.
        if (ms == 1) s(ms_used_model, 1);
        if (ms == 3) s(stereo_info_model, 1);
        s(scf(2), 1);  // band 1 ch 0
        if (ms == 1) s(ms_used_model, 0);
        if (ms == 3) s(stereo_info_model, 0);
        if (flags) s(noise_flag_model, 0)(noise_flag_model, 1);
        s(scf(2), 2);  // band 2 ch 0
        if (ms == 1) s(ms_used_model, 0);
        if (ms == 3) s(stereo_info_model, 3);
        if (flags) s(noise_flag_model, 1)(noise_flag_model, 1);
        if (ms == 3) s(noise_mode_model, 2);
        if (flags)
            s(noise_energy_base_model, 200)(scf(2), 4);  // band 3 ch 0 noise
        else
            s(scf(2), 3);
        // Channel 1 pass.
        s(scf(3), 5);  // band 1 ch 1
        if (flags)
            s(noise_energy_base_model, 150)(scf(3), 1);  // band 2 ch 1 noise
        else
            s(scf(3), 6);
        if (flags)
            s(scf(3), 2);  // band 3 ch 1 noise
        else
            s(scf(3), 7);
        Coded coded(s);
        auto side = std::make_unique<SideInfo>();
        EXPECT_EQ(code_side_info_pns(coded.in, side.get(), h, bands(1, 4), models, first, 0),
                  coded.bits());
        coded.expect_at_end();

        EXPECT_EQ(side->ms_used[1], (ms == 1 || ms == 3) ? 1 : 0);
        EXPECT_EQ(side->intensity_mode[3], ms == 3 ? 2 : 0);
        EXPECT_EQ(side->noise_mode[3], ms == 3 ? 2 : 0);
        EXPECT_EQ(side->noise_flag[0][1], 0);
        EXPECT_EQ(side->noise_flag[1][2], flags ? 1 : 0);
        EXPECT_EQ(side->noise_flag[0][3], flags ? 1 : 0);
        EXPECT_EQ(side->scalefactor[0][1], 119);
        EXPECT_EQ(side->scalefactor[0][2], 118);
        EXPECT_EQ(side->scalefactor[0][3], flags ? 196 : 117);
        EXPECT_EQ(side->scalefactor[1][1], 85);
        EXPECT_EQ(side->scalefactor[1][2], flags ? 149 : 84);
        EXPECT_EQ(side->scalefactor[1][3], flags ? 148 : 83);
        EXPECT_EQ(first[0], flags ? 0 : 1);
        EXPECT_EQ(first[1], flags ? 0 : 1);
        for (int b = 1; b < 4; ++b) EXPECT_EQ(side->stereo_info_coded[b], 1) << b;
    }
}

TEST(SideInfo, BandIndicesStayInsideTheArrays) {
    // A range past the 136 band entries (no valid header gives one) is cut
    // at the last entry; an unknown cband_si_type reads nothing outside the
    // tables. (Groups come from the layout of a checked header, inside the
    // eight.)
    FrameHeader h = stereo_header(3, 20);
    const int32_t models[2] = {7, 7};
    std::vector<uint8_t> noise(64, 0xA5);
    BitReader r;
    bit_reader_init(&r, noise.data(), noise.size());
    ArithDecoder d;
    auto side = std::make_unique<SideInfo>();
    int32_t first[2] = {1, 1};
    h.pns_data_present = 1;
    SymbolReader in{r, d};
    code_side_info(in, side.get(), h, bands(0, 60), models, 6);
    code_side_info_pns(in, side.get(), h, bands(0, 60), models, first, 6);
    LayerRange cb;
    cb.cband_end = 90;
    h.cband_si_type[0] = 200;
    code_cband_si(in, side.get(), h, cb, 7);
    EXPECT_EQ(side->stereo_info_coded[135], 1);
    EXPECT_LE(side->cband_info[0][7][31] >> 8, 22);
}

}  // namespace
}  // namespace kqbsac
