// SPDX-License-Identifier: BSD-2-Clause
// Test support: writes the frame headers that the parser and the layered
// decoder tests start from, field by field with a BitBuilder.
#pragma once

#include <cstdint>
#include <vector>

#include "bit_builder.h"

namespace kqbsac::testing {

using kqtest::BitBuilder;

// The header fields of one frame, with values that parse.
struct HeaderFields {
    int channels = 1;
    uint32_t frame_length = 64;
    uint32_t header_length = 0;
    uint32_t sba_mode = 0;
    uint32_t top_layer = 0;
    uint32_t base_snf_thr = 0;  // the 2-bit field
    uint32_t max_scalefactor[2] = {100, 90};
    uint32_t base_band = 4;
    uint32_t cband_si_type[2] = {5, 6};
    uint32_t base_scf_model[2] = {1, 2};
    uint32_t enh_scf_model[2] = {3, 4};
    uint32_t max_sfb_si_len[2] = {4, 5};
    uint32_t reserved_bit = 0;
    uint32_t window_sequence = 0;
    uint32_t window_shape = 0;
    uint32_t max_sfb = 10;
    uint32_t scale_factor_grouping = 0;
    uint32_t pns_data_present = 0;
    uint32_t pns_start_sfb = 0;
    uint32_t ms_mask_present = 0;
    uint32_t tns_data_present[2] = {0, 0};
    uint32_t ltp_data_present[2] = {0, 0};
};

// Writes frame_length, bsac_header and general_header. TNS data is not
// written; a test that sets tns_data_present writes the tns_data itself
// through `tns`, called with the channel index.
template <typename TnsWriter>
inline void write_header(BitBuilder &b, const HeaderFields &f, TnsWriter tns) {
    const int nch = f.channels;
    b.put(f.frame_length, 11).put(f.header_length, 4).put(f.sba_mode, 1).put(f.top_layer, 6);
    b.put(f.base_snf_thr, 2);
    for (int ch = 0; ch < nch; ++ch) b.put(f.max_scalefactor[ch], 8);
    b.put(f.base_band, 5);
    for (int ch = 0; ch < nch; ++ch) {
        b.put(f.cband_si_type[ch], 5).put(f.base_scf_model[ch], 3);
        b.put(f.enh_scf_model[ch], 3).put(f.max_sfb_si_len[ch], 4);
    }
    b.put(f.reserved_bit, 1).put(f.window_sequence, 2).put(f.window_shape, 1);
    if (f.window_sequence == 2) {
        b.put(f.max_sfb, 4).put(f.scale_factor_grouping, 7);
    } else {
        b.put(f.max_sfb, 6);
    }
    b.put(f.pns_data_present, 1);
    if (f.pns_data_present) b.put(f.pns_start_sfb, 6);
    if (nch == 2) b.put(f.ms_mask_present, 2);
    for (int ch = 0; ch < nch; ++ch) {
        b.put(f.tns_data_present[ch], 1);
        if (f.tns_data_present[ch]) tns(b, ch);
        b.put(f.ltp_data_present[ch], 1);
    }
}

inline void write_header(BitBuilder &b, const HeaderFields &f) {
    write_header(b, f, [](BitBuilder &, int) {});
}

}  // namespace kqbsac::testing
