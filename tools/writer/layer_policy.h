// SPDX-License-Identifier: BSD-2-Clause
// What the layers of a frame carry when a stream is decoded below its top
// rate: header choices that decide where each layer's bits go without
// changing a coded value.
//
// base_snf_thr: the base sub-layers bring their coding bands in one after
// the other, each with its share of the base layer, and code the new
// coefficients from their top plane down to this plane before the rest of
// the share refines what came before. Down to plane 1, the first coding
// bands of a finely quantised stream spend their shares on their last
// planes while the later ones get their top planes only; stopping at plane
// 4 leaves the lowest planes to the refinement, which goes plane by plane
// across the whole base band, so that the stream cut to its base layer
// holds the base band at about one step. At the top rate that is worth it:
// graded with the PEAQ meter (bench/perceptual_quality.py, both item sets),
// the 64 kbit/s per channel stream decoded at 16 and 24 kbit/s per channel
// gains about 0.1 ODG and loses nothing at its own rate. Below it the
// order also decides what the top layer leaves out of a finely quantised
// frame, and the streams' own grades drop (at 48 kbit/s per channel, with
// noise substitution, by 0.1 on average and 0.4 on the mix), so they keep
// plane 1.
//
// Noise substitution: a frame's first noise band brings the channel's
// noise energy base (nine bits) and every band from the first noise band up
// a noise flag, so noise bands inside the base layer's band cost the base
// layer side information it can ill afford. From 64 kbit/s per channel the
// base layer ends at 4.5 kHz, just above where noise bands begin; there
// they begin above it. Graded with the PEAQ meter on both item sets, the
// stream gains 0.04 to 0.06 ODG (basic model; the advanced one the same or
// better) at its own rate and holds its lower layers; at 56 kbit/s per
// channel and below the base layer reaches 6 kHz and more, and the noise
// bands it would keep from substitution are worth more (0.1 to 0.35 lower
// at 48).
//
// A frame that gives bits to the reservoir of the short-window frames ends
// a few layers below the rate's top layer; widening its base band until
// that lower top layer still reaches the last coded band would move every
// lower layer's band up (at 64 kbit/s per channel from 5.25 to 6 kHz for
// the base layer). From 64 kbit/s per channel such a frame keeps the base
// band of a frame at the rate and codes the bands its top layer reaches:
// graded with the PEAQ meter on both item sets, the stream decoded at 32,
// 48 and 96 kbit/s total gains 0.05 to 0.1 ODG and grades the same at its
// own rate; below 64 the streams' own grades move by up to 0.04 either way,
// so they widen the base band as before.
//
// A frame of short windows that takes bytes from the reservoir could spend
// them on a finer step, but every layer below the top one keeps the rate's
// budget, and its values then need more planes to reach the same precision:
// the layers below come out 5 to 18 dB noisier. From 64 kbit/s per channel
// such a frame is quantised as for the rate's length and the bytes it takes
// go to the top layer alone, which carries the planes it would cut. Graded
// with the PEAQ meter on both item sets, the stream decoded at 32, 48, 64
// and 96 kbit/s total grades as a stream of frames of one length (0.05 to
// 0.2 ODG above a finer step at 64 and 96), and 0.03 to 0.09 below a finer
// step at its own rate, still 0.01 to 0.05 above frames of one length.
//
// max_sfb_si_len codes nothing: the layout alone reads it, as the estimate
// of each scalefactor band's side information, and gives every layer at
// least the estimates of the bands it brings. Where the estimates outgrow
// the room below an enhancement layer, the layout moves the base sub-layers
// up into the enhancement layers' bits, so that a layer starts behind the
// end of a frame at its own rate and a frame cut to that rate loses part of
// the layers below it. The encoder lowers the estimate until that cannot
// happen.
#pragma once

#include <cstdint>

#include "common/frame_header.h"
#include "common/side_info.h"
#include "tables/band_tables.h"

namespace kqbsac::writer {

// base_snf_thr for a stream at rate_kbps per channel, as the header holds
// it (the field plus 1).
int32_t base_lowest_plane(int32_t rate_kbps);

// Whether a stream at rate_kbps per channel keeps its noise bands above its
// base layer's band.
bool noise_above_base_layer(int32_t rate_kbps);

// Marks in_base[g x max_sfb + sfb] for the bands whose side information
// the base sub-layers of a frame with this header bring (coded with
// base_scf_model; the others with enh_scf_model). h holds the fields of
// the layer structure.
void base_layer_bands(const FrameHeader &h, const BandTables &bands,
                      uint8_t in_base[kMaxBandEntries]);

// Whether a frame of a stream at rate_kbps per channel whose top layer lies
// below the rate's keeps the base band of a frame at the rate.
bool base_band_of_full_frames(int32_t rate_kbps);

// Whether a frame of a stream at rate_kbps per channel that is longer than
// the rate's length keeps the step of a frame of that length (the bytes
// beyond it carry the top layer's lowest planes only).
bool longer_frames_keep_the_rate_step(int32_t rate_kbps);

// The most bits by which an enhancement layer of a frame with this header
// starts behind the end of a frame at its rate (0 when none does), the
// layer data starting at the byte-aligned data_start. h.frame_bits 0 stands
// for a frame as long as the top layer. Frames the layout cannot hold give
// a large value.
int32_t worst_layer_overrun(const FrameHeader &h, const BandTables &bands, int32_t data_start);

// Whether every enhancement layer of a frame with this header, whose
// headers take header_bits, starts at or before the end of a frame at its
// rate (so that a frame cut there keeps every layer below it whole). h
// holds the fields of the layer structure and the estimate: window sequence
// and groups, max_sfb, base_band, top_layer, cband_si_type and
// max_sfb_si_len, sampling rate and channels.
bool layers_within_budget(const FrameHeader &h, const BandTables &bands, int32_t header_bits);

// Lowers max_sfb_si_len (the largest of the channels' first) until the
// layers lie within their budgets, or every channel's is 0. Returns whether
// they do.
bool fit_layers_to_budget(FrameHeader *h, const BandTables &bands, int32_t header_bits);

}  // namespace kqbsac::writer
