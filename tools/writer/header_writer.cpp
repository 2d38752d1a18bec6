// SPDX-License-Identifier: BSD-2-Clause
// Frame header writing (see header_writer.h).
#include "writer/header_writer.h"

namespace kqbsac::writer {

namespace {

// Turns a FrameHeader and its TNS data into bits, checking each value against its field before
// that value is put. write_frame_header puts the fields in a fixed order and calls write_tns_data
// for each channel that carries filters. Both return -1 at the first value refused, which may be
// after earlier fields have gone out, so the writer then holds only part of a header.
// patch_frame_length works later on the finished bytes and touches only the length. The range test
// shared by the writers also refuses negative values, so their casts to unsigned keep the value.
bool fits(int32_t v, int bits) { return v >= 0 && v < (1 << bits); }

}  // namespace

int write_tns_data(BitWriter *w, int32_t window_sequence, const TnsChannelData &tns,
                   const BandTables &bands) {
    // The window sequence alone sets the field widths, the number of windows and the band count
    // the filters start from. With short windows n_filt has one bit, so each of the eight windows
    // holds at most one filter.
    const bool s = window_sequence == EIGHT_SHORT_SEQUENCE;
    const int filt_bits = s ? 1 : 2, len_bits = s ? 4 : 6, order_bits = s ? 3 : 5;
    const int windows = s ? 8 : 1;
    const int32_t top_band = s ? bands.num_swb_short : bands.num_swb_long;
    if (tns.num_windows != windows) return -1;
    for (int win = 0; win < windows; ++win) {
        const TnsWindow &tw = tns.windows[win];
        if (!fits(tw.n_filt, filt_bits) || tw.n_filt > 3) return -1;
        bit_writer_put_bits(w, static_cast<uint32_t>(tw.n_filt), filt_bits);
        // A window without filters ends after its count: no coefficient resolution bit follows.
        if (tw.n_filt == 0) continue;
        if (tw.coef_bits != 3 && tw.coef_bits != 4) return -1;
        bit_writer_put_bits(w, static_cast<uint32_t>(tw.coef_bits - 3), 1);
        int32_t top = top_band;
        for (int f = 0; f < tw.n_filt; ++f) {
            const TnsFilter &tf = tw.filters[f];
            // Only the length is written, so the band edges must follow from it. With top 40 and
            // start_band 30 the field is 10, and the next filter must end at 30. A start_band
            // above top gives a negative length, which fits refuses.
            int32_t length = top - tf.start_band;
            if (tf.end_band != top || tf.start_band < 0 || !fits(length, len_bits)) return -1;
            if (!fits(tf.order, order_bits)) return -1;
            bit_writer_put_bits(w, static_cast<uint32_t>(length), len_bits);
            bit_writer_put_bits(w, static_cast<uint32_t>(tf.order), order_bits);
            // This must come before the order test: a filter of order 0 carries no direction or
            // coefficients but still uses up its bands, and the next filter is measured from its
            // start.
            top = tf.start_band;
            if (tf.order == 0) continue;
            if (!fits(tf.direction, 1) || !fits(tf.coef_compress, 1)) return -1;
            bit_writer_put_bits(w, static_cast<uint32_t>(tf.direction), 1);
            bit_writer_put_bits(w, static_cast<uint32_t>(tf.coef_compress), 1);
            // Compression takes one bit off each coefficient. With coef_bits 4 and coef_compress
            // 1, b is 3 and the range is -4 to 3; the mask below then stores -3 as its low three
            // bits, 5.
            const int b = tw.coef_bits - tf.coef_compress;
            for (int i = 0; i < tf.order; ++i) {
                int32_t c = tf.coef[i];
                if (c < -(1 << (b - 1)) || c >= (1 << (b - 1))) return -1;
                bit_writer_put_bits(w, static_cast<uint32_t>(c) & ((1u << b) - 1), b);
            }
        }
    }
    return 0;
}

int write_frame_header(BitWriter *w, const FrameHeader &h, const TnsChannelData tns[2],
                       const BandTables &bands) {
    const int nch = h.channels;
    if (nch != 1 && nch != 2) return -1;
    // The length is in whole bytes, and the division drops leftover bits. Eleven bits allow at
    // most 2047 bytes.
    const int32_t frame_length = h.frame_bits / 8;
    // These checks all precede the first put, so a refusal here leaves the writer untouched.
    // base_snf_thr is held as the field plus 1, so 1 to 4 are the values accepted.
    if (!fits(frame_length, 11) || !fits(h.header_length, 4) || !fits(h.sba_mode, 1) ||
        !fits(h.top_layer, 6) || !fits(h.base_snf_thr - 1, 2) || !fits(h.base_band, 5))
        return -1;
    bit_writer_put_bits(w, static_cast<uint32_t>(frame_length), 11);
    bit_writer_put_bits(w, static_cast<uint32_t>(h.header_length), 4);
    bit_writer_put_bits(w, static_cast<uint32_t>(h.sba_mode), 1);
    bit_writer_put_bits(w, static_cast<uint32_t>(h.top_layer), 6);
    bit_writer_put_bits(w, static_cast<uint32_t>(h.base_snf_thr - 1), 2);
    for (int ch = 0; ch < nch; ++ch) {
        if (!fits(h.max_scalefactor[ch], 8)) return -1;
        bit_writer_put_bits(w, static_cast<uint32_t>(h.max_scalefactor[ch]), 8);
    }
    // base_band lies between the two per-channel runs, so the loops around it cannot be merged
    // without changing the order of the fields.
    bit_writer_put_bits(w, static_cast<uint32_t>(h.base_band), 5);
    for (int ch = 0; ch < nch; ++ch) {
        if (!fits(h.cband_si_type[ch], 5) || !fits(h.base_scf_model[ch], 3) ||
            !fits(h.enh_scf_model[ch], 3) || !fits(h.max_sfb_si_len[ch], 4))
            return -1;
        bit_writer_put_bits(w, static_cast<uint32_t>(h.cband_si_type[ch]), 5);
        bit_writer_put_bits(w, static_cast<uint32_t>(h.base_scf_model[ch]), 3);
        bit_writer_put_bits(w, static_cast<uint32_t>(h.enh_scf_model[ch]), 3);
        bit_writer_put_bits(w, static_cast<uint32_t>(h.max_sfb_si_len[ch]), 4);
    }
    if (!fits(h.reserved_bit, 1) || !fits(h.window_sequence, 2) || !fits(h.window_shape, 1))
        return -1;
    bit_writer_put_bits(w, static_cast<uint32_t>(h.reserved_bit), 1);
    bit_writer_put_bits(w, static_cast<uint32_t>(h.window_sequence), 2);
    bit_writer_put_bits(w, static_cast<uint32_t>(h.window_shape), 1);
    // The window sequence is already in the stream, so it can select the layout here: a 4-bit
    // max_sfb with 7 grouping bits, or a 6-bit max_sfb alone. In both cases max_sfb is held to the
    // band count of the tables and not just to the width of its field.
    if (h.window_sequence == EIGHT_SHORT_SEQUENCE) {
        if (h.max_sfb < 0 || h.max_sfb > bands.num_swb_short || !fits(h.scale_factor_grouping, 7))
            return -1;
        bit_writer_put_bits(w, static_cast<uint32_t>(h.max_sfb), 4);
        bit_writer_put_bits(w, static_cast<uint32_t>(h.scale_factor_grouping), 7);
    } else {
        if (h.max_sfb < 0 || h.max_sfb > bands.num_swb_long) return -1;
        bit_writer_put_bits(w, static_cast<uint32_t>(h.max_sfb), 6);
    }
    if (!fits(h.pns_data_present, 1)) return -1;
    bit_writer_put_bits(w, static_cast<uint32_t>(h.pns_data_present), 1);
    if (h.pns_data_present) {
        if (!fits(h.pns_start_sfb, 6)) return -1;
        bit_writer_put_bits(w, static_cast<uint32_t>(h.pns_start_sfb), 6);
    }
    if (nch == 2) {
        if (!fits(h.ms_mask_present, 2)) return -1;
        bit_writer_put_bits(w, static_cast<uint32_t>(h.ms_mask_present), 2);
    }
    for (int ch = 0; ch < nch; ++ch) {
        if (!fits(h.tns_data_present[ch], 1)) return -1;
        bit_writer_put_bits(w, static_cast<uint32_t>(h.tns_data_present[ch]), 1);
        if (h.tns_data_present[ch] && write_tns_data(w, h.window_sequence, tns[ch], bands) != 0)
            return -1;
        // Long-term prediction is never used: its data would follow here.
        if (h.ltp_data_present[ch] != 0) return -1;
        bit_writer_put_bits(w, 0, 1);
    }
    return 0;
}

void patch_frame_length(uint8_t *frame, int32_t frame_length) {
    // Eleven bits straddle two bytes: the upper eight fill frame[0] and the lower three the top of
    // frame[1]. For 1003, frame[0] becomes 125 and the value 3 goes into the top three bits. The
    // mask 0x1F keeps the other five bits, which hold header_length and sba_mode.
    uint32_t v = static_cast<uint32_t>(frame_length) & 0x7FF;
    frame[0] = static_cast<uint8_t>(v >> 3);
    frame[1] = static_cast<uint8_t>((frame[1] & 0x1F) | ((v & 7) << 5));
}

}  // namespace kqbsac::writer
