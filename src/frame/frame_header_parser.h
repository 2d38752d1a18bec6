// SPDX-License-Identifier: BSD-2-Clause
// Parsing of frame_length, bsac_header and general_header (with the TNS
// side data of each channel) into the FrameHeader, and derivation of the
// window groups. Refuses frames whose header cannot be decoded.
#pragma once

#include <cstdint>

#include "bitstream/bit_reader.h"
#include "common/frame_header.h"
#include "common/side_info.h"
#include "common/status.h"
#include "tables/band_tables.h"

namespace kqbsac {

// Reads the header of the frame the reader is set to. Returns kOk, or
// kBadFrame when the frame must fail. The layered data begins at
// bits_consumed(r).
Status parse_frame_header(FrameHeader *h, SideInfo *side, TnsChannelData tns[kMaxChannels],
                          const BandTables &bands, BitReader &r);

// tns_data of one channel. Returns kOk, or kBadFrame when a filter would
// start below band 0.
Status parse_tns_data(int32_t window_sequence, TnsChannelData *tns, const BandTables &bands,
                      BitReader &r);

}  // namespace kqbsac
