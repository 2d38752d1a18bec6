// SPDX-License-Identifier: BSD-2-Clause
// The layered frame writer: turns one frame's quantised spectra and side
// information into the bytes of an ER BSAC frame.
//
// It runs the decoder's own layer structure, positions and layer driver,
// with a coder policy that encodes, so every symbol is coded in exactly the
// order, and within exactly the bit budgets, in which the layered decoder
// reads it. Symbol costs depend only on the
// coder's range, which is the same on both sides, so the writer knows at
// every point how much budget the decoder has left and where it stops. The
// writer keeps a mirror of what the decoder holds (spectra, coefficient
// states, side information) and compares it with the input at the end to
// tell whether the frame carries everything.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/frame_header.h"
#include "common/side_info.h"
#include "tables/band_tables.h"

namespace kqbsac::writer {

// One frame, as the decoder leaves it after decoding every layer.
//
// header: channels, sampling_rate, window_sequence, window_shape, max_sfb,
// scale_factor_grouping (short windows), pns_data_present, pns_start_sfb,
// ms_mask_present (stereo), tns_data_present, header_length, reserved_bit,
// and the BSAC choices top_layer, base_band, sba_mode, base_snf_thr (as the
// parser stores it: the field plus 1), cband_si_type, base_scf_model,
// enh_scf_model and max_sfb_si_len per channel. The writer derives the
// window groups, intensity_present, max_scalefactor and frame_length.
//
// side: per band entry b = g x max_sfb + sfb, the scalefactor of each
// channel (in channel 1 of an intensity band the intensity position, in a
// noise band its noise energy), ms_used (ms_mask_present 1 and 3),
// intensity_mode (ms_mask_present 3), noise_flag and noise_mode (frames with
// noise substitution). Entries outside the frame's bands are ignored.
//
// spectrum: quantised values in window order (short windows: window w at
// 128 w), |x| <= 32767, zero at and above each window's max_sfb band end.
//
// cband_si: each coding band's is the smallest value that covers its
// planes, unless choose_cband_si is set: then, of the two values with the
// same planes (which select different probability rows for the band's
// bits), the one estimated to code the band and its symbol in fewer bits.
struct FrameContent {
    FrameHeader header;
    TnsChannelData tns[2];
    SideInfo side;
    int32_t spectrum[2][1024] = {};
    bool choose_cband_si = false;
};

struct WrittenFrame {
    std::vector<uint8_t> bytes;  // the frame, frame_length bytes
    FrameHeader header;          // the header as written (max_scalefactor, groups filled in)
    int32_t noise_energy_base[2] = {0, 0};
    bool complete = false;  // the decoder gets every value back at full rate
    // Every codeword lies inside the frame where the decoder reads it, so the
    // decoder holds `decoded` (with sba_mode 0 up to the last few symbols,
    // whose closing bits may fall behind the frame's end).
    bool fits = false;
    int32_t data_bits = 0;  // bits of layered data the coder produced
    // The quantised spectra the layers carry (window order): the input when
    // complete.
    int32_t decoded[2][1024] = {};
    std::string error;  // why writing failed
};

// Whether the top layer of a frame with this header reaches the end of band
// max_sfb in every window group (the bands above it are never coded), given
// the stream's band tables. Reads the header's window sequence, groups,
// max_sfb, base_band, top_layer, sampling rate and channel count.
bool top_layer_covers(FrameHeader h, const BandTables &bands);

// Writes the frame. frame_length 0 searches the smallest length (at most
// 512 bytes) at which every layer's data is coded completely, and fails
// (saying so) when there is none; frame_length 1 to 512 writes that length
// and codes what its layers can hold, as a stream at a fixed rate does. A
// fixed length short of the top layer's end must hold everything (the
// decoder reads zeros where the layers would go on); to make frames cut
// short, cut a written frame.
// Returns 0, or -1 with out->error set.
int write_frame(const FrameContent &in, int32_t frame_length, WrittenFrame *out);

}  // namespace kqbsac::writer
