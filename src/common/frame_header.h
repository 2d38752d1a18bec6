// SPDX-License-Identifier: BSD-2-Clause
// The parsed header of the current frame, the stream constants that the
// set-up stores beside it, and the TNS side data of each channel. Plain
// records shared by the header parser, the layered decoder, the spectral
// tools and the synthesis.
#pragma once

#include <cassert>
#include <cstdint>

#include "common/frame_geometry.h"

namespace kqbsac {

enum WindowSequence : int32_t {
    ONLY_LONG_SEQUENCE = 0,
    LONG_START_SEQUENCE = 1,
    EIGHT_SHORT_SEQUENCE = 2,
    LONG_STOP_SEQUENCE = 3,
};

struct FrameHeader {
    // Stream constants (set-up and reset).
    int32_t config_sf_index = 0;
    int32_t sampling_rate = 0;
    int32_t channels = 0;
    int32_t frame_len = 0;
    // bsac_header
    int32_t frame_bits = 0;  // frame_length x 8
    int32_t header_length = 0;
    int32_t sba_mode = 0;
    int32_t top_layer = 0;
    int32_t base_snf_thr = 0;  // field + 1
    int32_t max_scalefactor[kMaxChannels] = {0, 0};
    int32_t base_band = 0;
    int32_t cband_si_type[kMaxChannels] = {0, 0};
    int32_t base_scf_model[kMaxChannels] = {0, 0};
    int32_t enh_scf_model[kMaxChannels] = {0, 0};
    int32_t max_sfb_si_len[kMaxChannels] = {0, 0};
    // general_header
    int32_t reserved_bit = 0;
    int32_t window_sequence = 0;
    int32_t window_shape = 0;
    int32_t prev_window_shape = 0;  // shape of the previous decoded frame
    int32_t max_sfb = 0;
    int32_t scale_factor_grouping = 0;
    int32_t pns_data_present = 0;
    int32_t pns_start_sfb = 0;
    int32_t ms_mask_present = 0;
    int32_t intensity_present = 0;
    int32_t tns_data_present[kMaxChannels] = {0, 0};
    int32_t ltp_data_present[kMaxChannels] = {0, 0};
    int32_t num_window_groups = 1;
    int32_t window_group_length[kMaxWindowGroups] = {1, 0, 0, 0, 0, 0, 0, 0};
};

// Gives the per-stream members of a header their values for a fresh
// stream (set-up and reset).
inline void reset_header_stream_state(FrameHeader *h, int32_t sf_index, int32_t sampling_rate,
                                      int32_t channels, int32_t frame_len) {
    h->config_sf_index = sf_index;
    h->sampling_rate = sampling_rate;
    h->channels = channels;
    h->frame_len = frame_len;
    h->prev_window_shape = 0;
}

// Derives num_window_groups and window_group_length from window_sequence
// and scale_factor_grouping: bits 6 down to 0 tell for windows 1 to 7
// whether each joins the group of the window before it.
inline void derive_window_groups(FrameHeader *h) {
    h->num_window_groups = 1;
    for (int g = 0; g < kMaxWindowGroups; ++g) h->window_group_length[g] = 0;
    h->window_group_length[0] = 1;
    if (h->window_sequence != EIGHT_SHORT_SEQUENCE) return;
    for (int bit = 6; bit >= 0; --bit) {
        if (h->scale_factor_grouping & (1 << bit))
            ++h->window_group_length[h->num_window_groups - 1];
        else
            h->window_group_length[h->num_window_groups++] = 1;
    }
}

// What every stage after the header rests on: 1 or 2 channels; a long
// window is one group of one window, and the eight short windows fall into
// 1 to 8 groups of at least one window each. The frame header parser checks
// it once and refuses a frame that breaks it; the stages after it only
// assert it (in debug builds) and read the counts below.
inline bool frame_shape_valid(const FrameHeader &h) {
    if (h.channels != 1 && h.channels != 2) return false;
    if (h.window_sequence != EIGHT_SHORT_SEQUENCE)
        return h.num_window_groups == 1 && h.window_group_length[0] == 1;
    if (h.num_window_groups < 1 || h.num_window_groups > kMaxWindowGroups) return false;
    int32_t windows = 0;
    for (int g = 0; g < h.num_window_groups; ++g) {
        if (h.window_group_length[g] <= 0) return false;
        windows += h.window_group_length[g];
    }
    return windows == kShortWindows;
}

// The frame's channels and window groups, from a header that passed
// frame_shape_valid.
inline int32_t frame_channels(const FrameHeader &h) {
    assert(frame_shape_valid(h));
    return h.channels;
}
inline int32_t frame_window_groups(const FrameHeader &h) {
    assert(frame_shape_valid(h));
    return h.num_window_groups;
}

struct TnsFilter {
    int32_t start_band = 0;
    int32_t end_band = 0;
    int32_t length = 0;
    int32_t order = 0;  // as transmitted, up to 31
    int32_t direction = 0;
    int32_t coef_compress = 0;
    int16_t coef[31] = {};  // sign-extended coefficient indices
};

struct TnsWindow {
    int32_t n_filt = 0;
    int32_t coef_bits = 0;  // coef_res + 3
    TnsFilter filters[3];
};

struct TnsChannelData {
    int32_t num_windows = 0;  // kShortWindows for EIGHT_SHORT_SEQUENCE, else 1
    TnsWindow windows[kShortWindows];
};

}  // namespace kqbsac
