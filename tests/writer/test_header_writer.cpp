// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <vector>

#include "bitstream/bit_reader.h"
#include "bitstream/bit_writer.h"
#include "frame/frame_header_parser.h"
#include "writer/header_writer.h"

namespace kqbsac::writer {
namespace {

// Checks the header writer against the decoder's own parser. One helper builds a valid header,
// another writes it into a byte vector, and the round-trip test parses those bytes and compares
// the fields and the TNS filters with what went in. A second test starts from a header that the
// writer accepts, makes one change at a time and expects a refusal with -1. A last test patches a
// frame length into existing bytes and checks that the bits around it survive.
struct Written {
    std::vector<uint8_t> bytes;
    int32_t bits = 0;
    int rc = 0;
};

// Return code, bit count and bytes are handed back together, so the refusal test can look at rc
// alone while the round trip reads the bytes. The bytes are copied out of the writer's buffer
// before the writer is closed.
Written write(const FrameHeader &h, const TnsChannelData tns[2], const BandTables &t) {
    BitWriter w;
    EXPECT_EQ(bit_writer_open(&w, 1024), 0);
    Written out;
    out.rc = write_frame_header(&w, h, tns, t);
    bit_writer_finish(&w, &out.bits);
    out.bytes.assign(w.buf, w.buf + w.end);
    // Zeros pad the header to the frame length it announces, 300 bytes for 8 * 300 bits, so the
    // parser gets a buffer as long as a whole frame.
    out.bytes.resize(static_cast<std::size_t>(h.frame_bits / 8), 0);
    bit_writer_close(&w);
    return out;
}

// Many values sit at the top of what the writer takes, such as top_layer 63 and max_scalefactor
// 255, so a field written too narrow would come back changed. The two channels differ in every
// per-channel value set here, so swapped channels show up too. Window sequence, max_sfb and the
// tool flags are left to the caller.
FrameHeader base_header(int32_t rate, int32_t channels) {
    FrameHeader h;
    h.sampling_rate = rate;
    h.channels = channels;
    h.frame_bits = 8 * 300;
    h.header_length = 9;
    h.sba_mode = 1;
    h.top_layer = 63;
    h.base_snf_thr = 4;
    h.max_scalefactor[0] = 255;
    h.max_scalefactor[1] = 17;
    h.base_band = 31;
    for (int ch = 0; ch < 2; ++ch) {
        h.cband_si_type[ch] = 31 - ch;
        h.base_scf_model[ch] = 7 - ch;
        h.enh_scf_model[ch] = 5 + ch;
        h.max_sfb_si_len[ch] = 15 - 3 * ch;
    }
    h.reserved_bit = 1;
    h.window_shape = 1;
    return h;
}

// Bands run from start up to but not including end, so the length is end - start. Coefficients
// beyond those given keep the default of TnsFilter.
TnsFilter filter(int32_t start, int32_t end, int32_t order, int32_t dir, int32_t compress,
                 std::vector<int16_t> coef) {
    TnsFilter f;
    f.start_band = start;
    f.end_band = end;
    f.length = end - start;
    f.order = order;
    f.direction = dir;
    f.coef_compress = compress;
    for (std::size_t i = 0; i < coef.size(); ++i) f.coef[i] = coef[i];
    return f;
}

// The ASSERT checks come before the loops they bound, so the two sides are never walked with
// different counts. A failed ASSERT leaves only this helper; the calling test goes on with its
// next check.
void expect_same_tns(const TnsChannelData &a, const TnsChannelData &b) {
    ASSERT_EQ(a.num_windows, b.num_windows);
    for (int w = 0; w < a.num_windows; ++w) {
        const TnsWindow &x = a.windows[w], &y = b.windows[w];
        ASSERT_EQ(x.n_filt, y.n_filt) << w;
        // The coefficient width is compared only for a window that has filters.
        if (x.n_filt) {
            EXPECT_EQ(x.coef_bits, y.coef_bits);
        }
        for (int f = 0; f < x.n_filt; ++f) {
            const TnsFilter &p = x.filters[f], &q = y.filters[f];
            EXPECT_EQ(p.start_band, q.start_band);
            EXPECT_EQ(p.end_band, q.end_band);
            EXPECT_EQ(p.length, q.length);
            EXPECT_EQ(p.order, q.order);
            // A filter of order 0 only takes up bands, so its direction, compression and
            // coefficients are not compared.
            if (!p.order) continue;
            EXPECT_EQ(p.direction, q.direction);
            EXPECT_EQ(p.coef_compress, q.coef_compress);
            for (int i = 0; i < p.order; ++i)
                EXPECT_EQ(p.coef[i], q.coef[i]) << w << " " << f << " " << i;
        }
    }
}

// Headers written field by field come back from the parser unchanged, for
// mono and stereo, long and short windows, every ms_mask_present, noise
// substitution and TNS in both window kinds.
TEST(HeaderWriter, ParserReadsBackEveryField) {
    struct Case {
        // Grouping matters only in the short-window rows, and ms is 0 in both mono rows. The rows
        // reach the edges as well: max_sfb 0, and pns_start 63, which lies above that row's
        // max_sfb of 40.
        int32_t rate, channels, seq, max_sfb, grouping, pns, pns_start, ms, tns0, tns1;
    } cases[] = {
        {48000, 1, ONLY_LONG_SEQUENCE, 49, 0, 0, 0, 0, 1, 0},
        {44100, 2, LONG_START_SEQUENCE, 40, 0, 1, 63, 1, 0, 1},
        {32000, 2, EIGHT_SHORT_SEQUENCE, 14, 0x5B, 1, 3, 2, 1, 1},
        {24000, 2, LONG_STOP_SEQUENCE, 0, 0, 0, 0, 3, 0, 0},
        {8000, 1, EIGHT_SHORT_SEQUENCE, 15, 0x00, 0, 0, 0, 1, 0},
        {16000, 2, EIGHT_SHORT_SEQUENCE, 1, 0x7F, 0, 0, 3, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rate);
        BandTables t;
        build_band_tables(c.rate, kFrameLen, &t);
        FrameHeader h = base_header(c.rate, c.channels);
        h.window_sequence = c.seq;
        h.max_sfb = c.max_sfb;
        h.scale_factor_grouping = c.grouping;
        h.pns_data_present = c.pns;
        h.pns_start_sfb = c.pns_start;
        h.ms_mask_present = c.ms;
        h.tns_data_present[0] = c.tns0;
        h.tns_data_present[1] = c.tns1;
        TnsChannelData tns[2];
        // The window kind decides both the number of TNS windows, 8 or 1, and the band count from
        // which the filters are laid downwards.
        const bool s = c.seq == EIGHT_SHORT_SEQUENCE;
        const int32_t top = s ? t.num_swb_short : t.num_swb_long;
        for (int ch = 0; ch < 2; ++ch) {
            tns[ch].num_windows = s ? 8 : 1;
            for (int w = 0; w < tns[ch].num_windows; ++w) {
                TnsWindow &tw = tns[ch].windows[w];
                // Short windows alternate between no filter and one, with the channels in opposite
                // phase: windows 1, 3, 5 and 7 on channel 0, the even ones on channel 1. A long
                // window has two filters on channel 0 and three on channel 1.
                tw.n_filt = s ? (w + ch) % 2 : 2 + ch;
                tw.coef_bits = 3 + (w + ch) % 2;
                if (s) {
                    tw.filters[0] = filter(top - 12, top, 7, 1, 0, {-4, 3, 0, -1, 2, 1, -3});
                    // The list above spans the whole 3-bit range of -4 to 3. With 4 bits the
                    // lowest value is -8, so that is put in instead.
                    if (tw.coef_bits == 4) tw.filters[0].coef[0] = -8;
                } else {
                    // The filters join without gaps from the top band down. With 49 bands they
                    // cover 29 to 49, 19 to 29 and 0 to 19. Compression takes one bit off the
                    // coefficients, so these stay within -2 to 1, which fits even at coef_bits 3.
                    tw.filters[0] =
                        filter(top - 20, top, 12, 0, 1, {-2, 1, 0, 1, -1, 0, 1, -2, 1, 1, 0, -1});
                    tw.filters[1] = filter(top - 30, top - 20, 0, 0, 0, {});
                    tw.filters[2] = filter(0, top - 30, 31, 1, 0, {});
                    // The values cycle through -3 to 3. Only channel 1 counts this third filter.
                    for (int i = 0; i < 31; ++i)
                        tw.filters[2].coef[i] = static_cast<int16_t>(i % 7 - 3);
                }
            }
        }
        Written wr = write(h, tns, t);
        ASSERT_EQ(wr.rc, 0);
        FrameHeader p;
        // The parser's header starts out with only the stream's own settings, so the fields
        // compared below have to come from the bits.
        reset_header_stream_state(&p, t.sf_index, c.rate, c.channels, kFrameLen);
        SideInfo side;
        TnsChannelData got[2];
        BitReader r;
        ASSERT_EQ(bit_reader_init(&r, wr.bytes.data(), wr.bytes.size()), 0);
        ASSERT_EQ(parse_frame_header(&p, &side, got, t, r), Status::kOk);
        // Equal bit counts show that the parser stopped exactly where the writer did, which
        // comparing fields alone would not prove.
        EXPECT_EQ(bits_consumed(r), static_cast<uint32_t>(wr.bits));
        EXPECT_EQ(p.frame_bits, h.frame_bits);
        EXPECT_EQ(p.header_length, h.header_length);
        EXPECT_EQ(p.sba_mode, h.sba_mode);
        EXPECT_EQ(p.top_layer, h.top_layer);
        EXPECT_EQ(p.base_snf_thr, h.base_snf_thr);
        EXPECT_EQ(p.base_band, h.base_band);
        for (int ch = 0; ch < c.channels; ++ch) {
            EXPECT_EQ(p.max_scalefactor[ch], h.max_scalefactor[ch]);
            EXPECT_EQ(p.cband_si_type[ch], h.cband_si_type[ch]);
            EXPECT_EQ(p.base_scf_model[ch], h.base_scf_model[ch]);
            EXPECT_EQ(p.enh_scf_model[ch], h.enh_scf_model[ch]);
            EXPECT_EQ(p.max_sfb_si_len[ch], h.max_sfb_si_len[ch]);
            EXPECT_EQ(p.tns_data_present[ch], h.tns_data_present[ch]);
            if (h.tns_data_present[ch]) expect_same_tns(got[ch], tns[ch]);
        }
        EXPECT_EQ(p.reserved_bit, 1);
        EXPECT_EQ(p.window_sequence, c.seq);
        EXPECT_EQ(p.window_shape, 1);
        EXPECT_EQ(p.max_sfb, c.max_sfb);
        // Long windows have no grouping to compare.
        if (s) {
            EXPECT_EQ(p.scale_factor_grouping, c.grouping);
        }
        EXPECT_EQ(p.pns_data_present, c.pns);
        if (c.pns) {
            EXPECT_EQ(p.pns_start_sfb, c.pns_start);
        }
        EXPECT_EQ(p.ms_mask_present, c.channels == 2 ? c.ms : 0);
    }
}

TEST(HeaderWriter, RefusesWhatTheParserWouldReadOtherwise) {
    BandTables t;
    build_band_tables(48000, kFrameLen, &t);
    TnsChannelData tns[2];
    tns[0].num_windows = 1;
    tns[0].windows[0].n_filt = 1;
    tns[0].windows[0].coef_bits = 3;
    tns[0].windows[0].filters[0] = filter(29, 49, 1, 0, 1, {0});
    // Several changes go just one step past a value accepted elsewhere: top_layer 64 after 63,
    // max_sfb 50 after 49, max_scalefactor 256 after 255. A frame of 2048 bytes needs 12 bits, one
    // more than the 11-bit length holds.
    const std::vector<void (*)(FrameHeader &, TnsChannelData *)> breaks = {
        [](FrameHeader &h, TnsChannelData *) { h.top_layer = 64; },
        [](FrameHeader &h, TnsChannelData *) { h.base_snf_thr = 0; },
        [](FrameHeader &h, TnsChannelData *) { h.max_sfb = 50; },
        [](FrameHeader &h, TnsChannelData *) { h.frame_bits = 8 * 2048; },
        [](FrameHeader &h, TnsChannelData *) { h.ltp_data_present[0] = 1; },
        [](FrameHeader &h, TnsChannelData *) { h.max_scalefactor[0] = 256; },
        // 2-bit coefficients (coef_bits 3, compressed) hold -2 .. 1.
        [](FrameHeader &, TnsChannelData *d) { d[0].windows[0].filters[0].coef[0] = 2; },
        // A filter must end where the window's bands (or the filter above) end.
        [](FrameHeader &, TnsChannelData *d) { d[0].windows[0].filters[0].end_band = 48; },
        // Length 6 bits: 64 bands do not fit.
        [](FrameHeader &, TnsChannelData *d) { d[0].windows[0].filters[0].start_band = -15; },
    };
    for (std::size_t i = 0; i < breaks.size(); ++i) {
        FrameHeader h = base_header(48000, 1);
        h.window_sequence = ONLY_LONG_SEQUENCE;
        h.max_sfb = 49;
        h.tns_data_present[0] = 1;
        // Each round works on a fresh copy, so one change cannot carry over into the next.
        TnsChannelData d[2] = {tns[0], tns[1]};
        // The unchanged header must pass first; otherwise the -1 below could have another cause
        // than the change.
        EXPECT_EQ(write(h, d, t).rc, 0);
        breaks[i](h, d);
        EXPECT_EQ(write(h, d, t).rc, -1) << i;
    }
}

TEST(HeaderWriter, PatchesFrameLength) {
    std::vector<uint8_t> f = {0xFF, 0xFF, 0xAB};
    // The top eight bits, 00100101, fill the first byte with 0x25. The last three, 100, go to the
    // top of the second byte, whose lower five ones must stay: 10011111 is 0x9F.
    patch_frame_length(f.data(), 300);  // 00100101100
    EXPECT_EQ(f[0], 0x25);
    EXPECT_EQ(f[1], 0x9F);
    EXPECT_EQ(f[2], 0xAB);
}

}  // namespace
}  // namespace kqbsac::writer
