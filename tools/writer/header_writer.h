// SPDX-License-Identifier: BSD-2-Clause
// Writes the head of a frame: frame_length, bsac_header and general_header
// with the TNS side data of each channel, field by field in the order the
// header parser reads them. Values that do not fit their fields, or that the
// parser would refuse or read back differently, are refused here.
#pragma once

#include <cstdint>

#include "bitstream/bit_writer.h"
#include "common/frame_header.h"
#include "tables/band_tables.h"

namespace kqbsac::writer {

// Writes frame_length (frame_bits / 8) and both headers. Reads from h the
// fields the parser fills (base_snf_thr as stored, i.e. the field plus 1);
// for each channel with tns_data_present, tns[ch]. The writer must have room
// for 128 bytes. Returns 0, or -1 when a value cannot be written.
int write_frame_header(BitWriter *w, const FrameHeader &h, const TnsChannelData tns[2],
                       const BandTables &bands);

// One channel's tns_data. Filters must tile downwards from the top band as
// the parser derives them: filter 0 ends at the window's band count, every
// later one ends where the one before starts.
int write_tns_data(BitWriter *w, int32_t window_sequence, const TnsChannelData &tns,
                   const BandTables &bands);

// Rewrites the 11-bit frame_length at the head of a written frame.
void patch_frame_length(uint8_t *frame, int32_t frame_length);

}  // namespace kqbsac::writer
