// SPDX-License-Identifier: BSD-2-Clause
// Frame header parsing: frame_length, bsac_header and general_header with
// the window grouping, the M/S mode and the TNS side data of each channel.
// A frame whose header cannot be decoded is refused before any layer data
// is touched.
#include "frame/frame_header_parser.h"

#include <cstring>

namespace kqbsac {

Status parse_tns_data(int32_t window_sequence, TnsChannelData *tns, const BandTables &bands,
                      BitReader &r) {
    const bool is_short = window_sequence == EIGHT_SHORT_SEQUENCE;
    const int s = is_short ? 1 : 0;
    const int n_filt_bits = 2 - s;
    const int length_bits = 6 - 2 * s;
    const int order_bits = 5 - 2 * s;

    tns->num_windows = is_short ? 8 : 1;
    // Filters are placed from the top band of the window downwards.
    const int32_t top_band = is_short ? bands.num_swb_short : bands.num_swb_long;
    for (int w = 0; w < tns->num_windows; ++w) {
        TnsWindow &win = tns->windows[w];
        win.n_filt = static_cast<int32_t>(read_bits(r, n_filt_bits));
        if (win.n_filt > 0) win.coef_bits = static_cast<int32_t>(read_bit(r)) + 3;
        int32_t top = top_band;
        for (int f = 0; f < win.n_filt; ++f) {
            TnsFilter &flt = win.filters[f];
            flt.end_band = top;
            flt.length = static_cast<int32_t>(read_bits(r, length_bits));
            flt.start_band = top - flt.length;
            if (flt.start_band < 0) return Status::kBadFrame;
            top = flt.start_band;
            flt.order = static_cast<int32_t>(read_bits(r, order_bits));
            if (flt.order > 0) {
                flt.direction = static_cast<int32_t>(read_bit(r));
                flt.coef_compress = static_cast<int32_t>(read_bit(r));
                const int b = win.coef_bits - flt.coef_compress;
                for (int i = 0; i < flt.order; ++i) {
                    int32_t v = static_cast<int32_t>(read_bits(r, b));
                    if (v & (1 << (b - 1))) v -= 1 << b;
                    flt.coef[i] = static_cast<int16_t>(v);
                }
            }
        }
    }
    return Status::kOk;
}

namespace {

// bsac_header: the layering fields and, per channel, the largest
// scalefactor and the side-information models.
void read_bsac_header(FrameHeader *h, int nch, BitReader &r) {
    h->header_length = static_cast<int32_t>(read_bits(r, 4));
    h->sba_mode = static_cast<int32_t>(read_bit(r));
    h->top_layer = static_cast<int32_t>(read_bits(r, 6));
    h->base_snf_thr = static_cast<int32_t>(read_bits(r, 2)) + 1;
    for (int ch = 0; ch < nch; ++ch) h->max_scalefactor[ch] = static_cast<int32_t>(read_bits(r, 8));
    h->base_band = static_cast<int32_t>(read_bits(r, 5));
    for (int ch = 0; ch < nch; ++ch) {
        h->cband_si_type[ch] = static_cast<int32_t>(read_bits(r, 5));
        h->base_scf_model[ch] = static_cast<int32_t>(read_bits(r, 3));
        h->enh_scf_model[ch] = static_cast<int32_t>(read_bits(r, 3));
        h->max_sfb_si_len[ch] = static_cast<int32_t>(read_bits(r, 4));
    }
}

}  // namespace

Status parse_frame_header(FrameHeader *h, SideInfo *side, TnsChannelData tns[kMaxChannels],
                          const BandTables &bands, BitReader &r) {
    // The stream's channel count (1 or 2, from its configuration).
    const bool stereo = h->channels == 2;
    const int nch = stereo ? 2 : 1;

    h->ms_mask_present = 0;
    h->intensity_present = 0;
    if (stereo) {
        side->ms_mode = 0;
        std::memset(side->ms_used, 0, sizeof side->ms_used);
        std::memset(side->intensity_mode, 0, sizeof side->intensity_mode);
    }

    const int32_t frame_length = static_cast<int32_t>(read_bits(r, 11));
    h->frame_bits = frame_length * 8;
    if (h->frame_bits == 0 || static_cast<uint64_t>(h->frame_bits) > r.size * 8)
        return Status::kBadFrame;

    read_bsac_header(h, nch, r);

    // general_header
    h->reserved_bit = static_cast<int32_t>(read_bit(r));
    h->window_sequence = static_cast<int32_t>(read_bits(r, 2));
    h->window_shape = static_cast<int32_t>(read_bit(r));
    const bool is_short = h->window_sequence == EIGHT_SHORT_SEQUENCE;
    if (is_short) {
        h->max_sfb = static_cast<int32_t>(read_bits(r, 4));
        h->scale_factor_grouping = static_cast<int32_t>(read_bits(r, 7));
    } else {
        h->max_sfb = static_cast<int32_t>(read_bits(r, 6));
    }
    derive_window_groups(h);
    // Checked here, once: every later stage relies on it.
    if (!frame_shape_valid(*h)) return Status::kBadFrame;
    if (h->max_sfb > (is_short ? bands.num_swb_short : bands.num_swb_long))
        return Status::kBadFrame;

    h->pns_data_present = static_cast<int32_t>(read_bit(r));
    if (h->pns_data_present) h->pns_start_sfb = static_cast<int32_t>(read_bits(r, 6));

    if (stereo) {
        h->ms_mask_present = static_cast<int32_t>(read_bits(r, 2));
        switch (h->ms_mask_present) {
            case 1:
                side->ms_mode = 1;
                break;
            case 2:
                side->ms_mode = 2;
                std::memset(side->ms_used, 1, sizeof side->ms_used);
                break;
            case 3:
                side->ms_mode = 1;
                h->intensity_present = 1;
                break;
            default:
                break;
        }
    }

    for (int ch = 0; ch < nch; ++ch) {
        h->tns_data_present[ch] = static_cast<int32_t>(read_bit(r));
        if (h->tns_data_present[ch] &&
            parse_tns_data(h->window_sequence, &tns[ch], bands, r) != Status::kOk)
            return Status::kBadFrame;
        h->ltp_data_present[ch] = static_cast<int32_t>(read_bit(r));
        // No ltp_data is carried here, so everything after the flag would be
        // misread: refuse the frame rather than decode garbage.
        if (h->ltp_data_present[ch]) return Status::kBadFrame;
    }
    return Status::kOk;
}

}  // namespace kqbsac
