// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "../support/frame_bits.h"
#include "frame/frame_header_parser.h"

namespace kqbsac {
namespace {

using testing::FrameBits;
using testing::HeaderFields;
using testing::write_header;

// Builds frame headers bit by bit from chosen field values, runs the header parser over them and
// compares the stored fields, the side information and the reader's final position. Nearly every
// test fills a HeaderFields, passes it to parse() and inspects the Parsed it returns; TNS tests
// also pass a callback that appends tns_data, written by put_long_tns for long windows. Comparing
// end_bit with written shows that parser and builder agree on the width of the whole header, which
// matching field values alone would not prove.
struct Parsed {
    int result = 0;
    uint32_t end_bit = 0;  // reader position after the parse
    int32_t written = 0;   // bits the builder wrote
    FrameHeader h;
    SideInfo side;
    TnsChannelData tns[2];
};

// Parses one frame built from the fields at `rate` Hz; `tns` writes the
// tns_data of channels whose flag is set. The side information arrays start
// filled with 7 so that the test sees what the parser writes.
Parsed parse(
    const HeaderFields &f, int32_t rate = 48000,
    std::function<void(FrameBits &, int)> tns = [](FrameBits &, int) {}) {
    // The channel count is not among the header's bits; it reaches the parser through the stream
    // state, so the reset has to come before the parse. The same rate feeds the band tables and
    // the reset, which keeps the band limits and sf_index consistent.
    Parsed p;
    BandTables bands;
    build_band_tables(rate, 1024, &bands);
    reset_header_stream_state(&p.h, bands.sf_index, rate, f.channels, 1024);
    std::memset(p.side.ms_used, 7, sizeof p.side.ms_used);
    std::memset(p.side.intensity_mode, 7, sizeof p.side.intensity_mode);
    p.side.ms_mode = 7;
    FrameBits b;
    write_header(b, f, tns);
    p.written = b.bits();
    std::vector<uint8_t> bytes = b.bytes(f.frame_length);
    BitReader r;
    bit_reader_init(&r, bytes.data(), bytes.size());
    // Every status other than kOk collapses to -1, so tests built on parse() can tell that a frame
    // was refused but not why.
    p.result = parse_frame_header(&p.h, &p.side, p.tns, bands, r) == Status::kOk ? 0 : -1;
    // Recorded after a refused parse too, where it only shows how far the reader got.
    p.end_bit = bits_consumed(r);
    return p;
}

TEST(FrameHeader, StereoFieldsReadInOrder) {
    // The wide fields get values that differ from one another, so two of them read in the wrong
    // order would show up as a mismatch.
    HeaderFields f;
    f.channels = 2;
    f.frame_length = 300;
    f.header_length = 9;
    f.sba_mode = 1;
    f.top_layer = 37;
    f.base_snf_thr = 3;
    f.base_band = 19;
    f.reserved_bit = 1;
    f.window_shape = 1;
    f.window_sequence = 3;
    f.max_sfb = 44;
    f.pns_data_present = 1;
    f.pns_start_sfb = 21;
    Parsed p = parse(f);
    ASSERT_EQ(p.result, 0);
    const FrameHeader &h = p.h;
    // frame_length counts bytes while frame_bits counts bits: 300 * 8 = 2400.
    EXPECT_EQ(h.frame_bits, 2400);
    EXPECT_EQ(h.header_length, 9);
    EXPECT_EQ(h.sba_mode, 1);
    EXPECT_EQ(h.top_layer, 37);
    EXPECT_EQ(h.base_snf_thr, 4);  // field 3 stored plus one
    EXPECT_EQ(h.base_band, 19);
    for (int ch = 0; ch < 2; ++ch) {
        EXPECT_EQ(h.max_scalefactor[ch], static_cast<int32_t>(f.max_scalefactor[ch]));
        EXPECT_EQ(h.cband_si_type[ch], static_cast<int32_t>(f.cband_si_type[ch]));
        EXPECT_EQ(h.base_scf_model[ch], static_cast<int32_t>(f.base_scf_model[ch]));
        EXPECT_EQ(h.enh_scf_model[ch], static_cast<int32_t>(f.enh_scf_model[ch]));
        EXPECT_EQ(h.max_sfb_si_len[ch], static_cast<int32_t>(f.max_sfb_si_len[ch]));
    }
    EXPECT_EQ(h.reserved_bit, 1);
    EXPECT_EQ(h.window_sequence, 3);
    EXPECT_EQ(h.window_shape, 1);
    EXPECT_EQ(h.max_sfb, 44);
    // A long window sequence still gets one group of one window, so code looping over groups needs
    // no special case for it.
    EXPECT_EQ(h.num_window_groups, 1);
    EXPECT_EQ(h.window_group_length[0], 1);
    EXPECT_EQ(h.pns_data_present, 1);
    EXPECT_EQ(h.pns_start_sfb, 21);
    // 11 + 4 + 1 + 6 + 2 + 2x8 + 5 + 2x15 + 4 + 6 + 1 + 6 + 2 + 2x2 bits.
    EXPECT_EQ(p.end_bit, 98u);
    EXPECT_EQ(p.end_bit, static_cast<uint32_t>(p.written));
}

TEST(FrameHeader, MonoReadsOneChannelAndLeavesStereoArrays) {
    HeaderFields f;
    f.channels = 1;
    f.base_snf_thr = 1;
    Parsed p = parse(f);
    ASSERT_EQ(p.result, 0);
    EXPECT_EQ(p.h.base_snf_thr, 2);
    EXPECT_EQ(p.h.max_scalefactor[0], 100);
    EXPECT_EQ(p.h.max_scalefactor[1], 0);  // never read
    EXPECT_EQ(p.h.cband_si_type[1], 0);
    EXPECT_EQ(p.h.ms_mask_present, 0);
    EXPECT_EQ(p.h.intensity_present, 0);
    // The fill value of 7 survives, which proves that a mono parse leaves the stereo side
    // information alone. Code that reads these arrays for a mono frame would see whatever was
    // there before.
    EXPECT_EQ(p.side.ms_mode, 7);
    for (int b = 0; b < 136; ++b) {
        ASSERT_EQ(p.side.ms_used[b], 7);
        ASSERT_EQ(p.side.intensity_mode[b], 7);
    }
    // 11 + 4 + 1 + 6 + 2 + 8 + 5 + 15 + 4 + 6 + 1 + 2 bits.
    EXPECT_EQ(p.end_bit, 65u);
}

// Mask values 0 to 2 become ms_mode unchanged, while 3 becomes mode 1 plus intensity_present. Mode
// 2 sets every ms_used flag here; the other masks clear them. A stereo parse therefore overwrites
// the whole of both arrays, and no flag from an earlier frame can leak through.
TEST(FrameHeader, MsMaskPresentSetsModeAndFlags) {
    struct Case {
        uint32_t mask;
        int ms_mode, intensity, ms_used;
    } cases[] = {{0, 0, 0, 0}, {1, 1, 0, 0}, {2, 2, 0, 1}, {3, 1, 1, 0}};
    for (const Case &c : cases) {
        HeaderFields f;
        f.channels = 2;
        f.ms_mask_present = c.mask;
        Parsed p = parse(f);
        ASSERT_EQ(p.result, 0);
        EXPECT_EQ(p.h.ms_mask_present, static_cast<int32_t>(c.mask));
        EXPECT_EQ(p.side.ms_mode, c.ms_mode) << c.mask;
        EXPECT_EQ(p.h.intensity_present, c.intensity) << c.mask;
        for (int b = 0; b < 136; ++b) {
            ASSERT_EQ(p.side.ms_used[b], c.ms_used) << c.mask << " band " << b;
            ASSERT_EQ(p.side.intensity_mode[b], 0);
        }
    }
}

// The seven grouping bits are read from the most significant down, one for each window after the
// first: 1 joins the window to the current group, 0 starts a new one. 0x5B is 1011011, so window 1
// joins window 0, window 2 opens a group that 3 and 4 join, and window 5 opens one that 6 and 7
// join, giving 2, 3, 3. The lengths add up to 8 in each case.
TEST(FrameHeader, ScaleFactorGroupingMakesWindowGroups) {
    struct Case {
        uint32_t grouping;
        int groups;
        int lengths[8];
    } cases[] = {
        {0x00, 8, {1, 1, 1, 1, 1, 1, 1, 1}},
        {0x7F, 1, {8}},
        {0x5B, 3, {2, 3, 3}},
        {0x40, 7, {2, 1, 1, 1, 1, 1, 1}},
        {0x01, 7, {1, 1, 1, 1, 1, 1, 2}},
    };
    for (const Case &c : cases) {
        HeaderFields f;
        f.window_sequence = 2;
        // Must stay within the 14 short-window bands of 48 kHz, or the parse would fail before the
        // groups could be checked.
        f.max_sfb = 12;
        f.scale_factor_grouping = c.grouping;
        Parsed p = parse(f);
        ASSERT_EQ(p.result, 0);
        EXPECT_EQ(p.h.scale_factor_grouping, static_cast<int32_t>(c.grouping));
        ASSERT_EQ(p.h.num_window_groups, c.groups) << c.grouping;
        for (int g = 0; g < c.groups; ++g)
            EXPECT_EQ(p.h.window_group_length[g], c.lengths[g]) << c.grouping << " group " << g;
    }
}

// The largest max_sfb depends on both the rate and the window length, and the limit itself is
// accepted: 49 long bands pass at 48000 Hz and 50 fail. Sequences 0, 1 and 3 use the long limit,
// and 2 uses the short one. A max_sfb of 15 with short windows fails at 48000 Hz but passes at
// 22050 Hz.
TEST(FrameHeader, MaxSfbLimitsAndFrameLength) {
    struct Case {
        int32_t rate;
        uint32_t window_sequence, max_sfb, frame_length;
        int result;
    } cases[] = {
        {48000, 0, 49, 64, 0},
        {48000, 0, 50, 64, -1},
        {32000, 1, 51, 64, 0},
        {32000, 1, 52, 64, -1},
        {8000, 3, 40, 64, 0},
        {8000, 3, 41, 64, -1},
        {48000, 2, 14, 64, 0},
        {48000, 2, 15, 64, -1},
        {22050, 2, 15, 64, 0},
        {48000, 0, 0, 64, 0},
        // frame_length 0 fails.
        {48000, 0, 10, 0, -1},
    };
    for (const Case &c : cases) {
        HeaderFields f;
        f.window_sequence = c.window_sequence;
        f.max_sfb = c.max_sfb;
        f.frame_length = c.frame_length;
        EXPECT_EQ(parse(f, c.rate).result, c.result)
            << c.rate << " ws " << c.window_sequence << " max_sfb " << c.max_sfb;
    }

    // A frame_length one byte beyond the data fails; the exact size passes.
    for (uint32_t extra : {0u, 1u}) {
        HeaderFields f;
        f.frame_length = 20 + extra;
        FrameBits b;
        write_header(b, f);
        // The data stays at 20 bytes while the field says 20 or 21. parse() cannot set up this
        // mismatch because it sizes the buffer from frame_length itself.
        std::vector<uint8_t> bytes = b.bytes(20);
        BitReader r;
        bit_reader_init(&r, bytes.data(), bytes.size());
        FrameHeader h;
        reset_header_stream_state(&h, 3, 48000, 1, 1024);
        SideInfo side;
        TnsChannelData tns[2];
        BandTables bands;
        build_band_tables(48000, 1024, &bands);
        EXPECT_EQ(parse_frame_header(&h, &side, tns, bands, r),
                  extra ? Status::kBadFrame : Status::kOk);
    }
}

// The flag of either channel alone is enough to refuse the whole frame.
TEST(FrameHeader, LtpDataPresentRefusesTheFrame) {
    for (int ch = 0; ch < 2; ++ch) {
        HeaderFields f;
        f.channels = 2;
        f.ltp_data_present[ch] = 1;
        EXPECT_EQ(parse(f).result, -1) << ch;
    }
}

// Writes one long-window tns_data with the given filters.
struct FilterBits {
    // These are raw field values as they go into the stream: length counts bands, and coefs holds
    // unsigned bit patterns rather than signed coefficients. For a nonzero order, coefs must have
    // exactly order entries, since nothing checks it and a difference would shift every later
    // read.
    uint32_t length, order, direction, compress;
    std::vector<uint32_t> coefs;
};

void put_long_tns(FrameBits &b, uint32_t coef_res, const std::vector<FilterBits> &filters) {
    // Two bits for the filter count allow at most three filters. With none, the coef_res bit is
    // absent as well.
    b.put(static_cast<uint32_t>(filters.size()), 2);
    if (filters.empty()) return;
    b.put(coef_res, 1);
    for (const FilterBits &fl : filters) {
        b.put(fl.length, 6).put(fl.order, 5);
        if (fl.order == 0) continue;
        b.put(fl.direction, 1).put(fl.compress, 1);
        // Coefficients take 3 or 4 bits depending on coef_res, and compress drops one: coef_res 0
        // with compress 1 gives 2 bits.
        const int width = static_cast<int>(coef_res + 3 - fl.compress);
        for (uint32_t c : fl.coefs) b.put(c, width);
    }
}

// Filters are laid out downwards from the 49 long bands of 48 kHz, each ending where the previous
// one started: 49 - 20 = 29, then 29 - 10 = 19.
TEST(TnsData, TwoLongFiltersStackDownFromTheTopBand) {
    HeaderFields f;
    f.tns_data_present[0] = 1;
    Parsed p = parse(f, 48000, [](FrameBits &b, int) {
        put_long_tns(b, 1, {{20, 3, 1, 1, {7, 3, 4}}, {10, 2, 0, 0, {15, 8}}});
    });
    ASSERT_EQ(p.result, 0);
    const TnsWindow &w = p.tns[0].windows[0];
    EXPECT_EQ(p.tns[0].num_windows, 1);
    EXPECT_EQ(w.n_filt, 2);
    // This is the window's resolution from coef_res, so it stays 4 even though the first filter is
    // compressed and its coefficients were read with 3 bits.
    EXPECT_EQ(w.coef_bits, 4);
    const TnsFilter &a = w.filters[0];
    const TnsFilter &c = w.filters[1];
    EXPECT_EQ(a.start_band, 29);
    EXPECT_EQ(a.end_band, 49);
    EXPECT_EQ(a.length, 20);
    EXPECT_EQ(a.order, 3);
    EXPECT_EQ(a.direction, 1);
    EXPECT_EQ(a.coef_compress, 1);
    // Three-bit coefficients: 7 is -1, 3 stays 3, 4 is -4.
    EXPECT_EQ(a.coef[0], -1);
    EXPECT_EQ(a.coef[1], 3);
    EXPECT_EQ(a.coef[2], -4);
    EXPECT_EQ(c.start_band, 19);
    EXPECT_EQ(c.end_band, 29);
    EXPECT_EQ(c.direction, 0);
    // Four-bit coefficients: 15 is -1, 8 is -8.
    EXPECT_EQ(c.coef[0], -1);
    EXPECT_EQ(c.coef[1], -8);
    EXPECT_EQ(p.end_bit, static_cast<uint32_t>(p.written));
}

// Covers widths of 2, 3 and 4 bits with both signs, read as two's complement: the 4-bit field 9
// becomes 9 - 16 = -7, and the 2-bit field 2 becomes 2 - 4 = -2.
TEST(TnsData, CoefficientWidthsAndOrderZero) {
    struct Case {
        uint32_t coef_res, compress, field;
        int16_t value;
    } cases[] = {{0, 1, 2, -2}, {0, 1, 1, 1}, {0, 0, 4, -4}, {0, 0, 3, 3},
                 {1, 1, 7, -1}, {1, 1, 3, 3}, {1, 0, 9, -7}, {1, 0, 7, 7}};
    for (const Case &c : cases) {
        HeaderFields f;
        f.tns_data_present[0] = 1;
        Parsed p = parse(f, 48000, [&](FrameBits &b, int) {
            // The order-0 filter reads no direction, compress or coefficient:
            // the coefficient read afterwards proves it.
            put_long_tns(b, c.coef_res, {{5, 0, 0, 0, {}}, {4, 1, 1, c.compress, {c.field}}});
        });
        ASSERT_EQ(p.result, 0);
        const TnsWindow &w = p.tns[0].windows[0];
        EXPECT_EQ(w.filters[0].order, 0);
        // A filter of order 0 still uses up its bands: 49 - 5 - 4 = 40.
        EXPECT_EQ(w.filters[1].start_band, 40);
        EXPECT_EQ(w.filters[1].coef[0], c.value) << c.coef_res << c.compress << " " << c.field;
        EXPECT_EQ(p.end_bit, static_cast<uint32_t>(p.written));
    }
}

TEST(TnsData, FilterBelowBandZeroFailsTheFrame) {
    HeaderFields f;
    f.tns_data_present[0] = 1;
    Parsed p = parse(f, 48000, [](FrameBits &b, int) { put_long_tns(b, 0, {{63, 0, 0, 0, {}}}); });
    EXPECT_EQ(p.result, -1);
    // 49 - 63 = -14 is stored before the frame is refused, so after a failure the filter records
    // may hold bands that must not be used as indices.
    EXPECT_EQ(p.tns[0].windows[0].filters[0].start_band, -14);

    // Exactly the bands there are: filters of 40 and 9 reach band 0.
    Parsed q = parse(f, 48000, [](FrameBits &b, int) {
        put_long_tns(b, 0, {{40, 0, 0, 0, {}}, {9, 0, 0, 0, {}}});
    });
    EXPECT_EQ(q.result, 0);
    EXPECT_EQ(q.tns[0].windows[0].filters[1].start_band, 0);
}

// Short windows use narrower fields than long ones: 1 bit for the filter count, 4 for the length
// and 3 for the order. Each window starts again from the top band, 14, instead of continuing below
// the previous window's filter.
TEST(TnsData, ShortWindowsEachCarryTheirOwnFilters) {
    HeaderFields f;
    f.channels = 2;
    f.window_sequence = 2;
    f.max_sfb = 14;
    f.tns_data_present[1] = 1;  // second channel only
    Parsed p = parse(f, 48000, [](FrameBits &b, int ch) {
        // The callback runs only for channels whose tns_data_present flag is set, so channel 0
        // must never arrive here.
        ASSERT_EQ(ch, 1);
        for (int w = 0; w < 8; ++w) {
            b.put(w & 1, 1);  // n_filt: odd windows have one filter
            if (w & 1) {
                b.put(0, 1);                                    // coef_res: 3-bit coefficients
                b.put(2 + w, 4);                                // length
                b.put(1, 3).put(0, 1).put(0, 1).put(w & 6, 3);  // order 1, coefficient
            }
        }
    });
    ASSERT_EQ(p.result, 0);
    EXPECT_EQ(p.h.tns_data_present[0], 0);
    EXPECT_EQ(p.h.tns_data_present[1], 1);
    const TnsChannelData &t = p.tns[1];
    EXPECT_EQ(t.num_windows, 8);
    for (int w = 0; w < 8; ++w) {
        ASSERT_EQ(t.windows[w].n_filt, w & 1) << w;
        if (!(w & 1)) continue;
        EXPECT_EQ(t.windows[w].coef_bits, 3);
        EXPECT_EQ(t.windows[w].filters[0].end_band, 14);
        EXPECT_EQ(t.windows[w].filters[0].start_band, 14 - (2 + w));
        // Windows 1, 3, 5 and 7 wrote 0, 2, 4 and 6 in three bits, which read back as 0, 2, -4 and
        // -2.
        EXPECT_EQ(t.windows[w].filters[0].coef[0], (w & 6) >= 4 ? (w & 6) - 8 : (w & 6));
    }
    EXPECT_EQ(p.end_bit, static_cast<uint32_t>(p.written));
}

}  // namespace
}  // namespace kqbsac
