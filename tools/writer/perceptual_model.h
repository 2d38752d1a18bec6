// SPDX-License-Identifier: BSD-2-Clause
// The encoder's rule for scalefactors and the stereo and noise decisions,
// with the band walk over window groups that all of them share.
//
// Scalefactors: one step for every band of a channel in a frame, set from
// the frame's loudest band and a target signal-to-noise ratio for it. The
// bit-sliced coding refines every band plane by plane, so a shared step
// spreads the noise evenly over the spectrum (what maximises the SNR for the
// bits), and equal scalefactors cost no scalefactor symbols at all. The
// target is searched per frame so that the data fills the top layer; the
// perceptual part is the bandwidth, which widens with the rate (see the
// encoder). A floor on the step (1/32 of the coefficient that a one-LSB
// sinusoid produces) keeps quiet frames from asking for precision that PCM
// cannot show.
//
// Noise shaping (optional) moves bands to finer steps where the
// psychoacoustic model lets them take less noise than the rest; since every
// scalefactor below the channel's largest costs a symbol of four bits or
// more, only offsets that move more bits than that are kept.
#pragma once

#include <cstdint>

#include "common/frame_geometry.h"
#include "common/frame_header.h"
#include "tables/band_tables.h"

namespace kqbsac::writer {

// Visits band (g, sfb): calls fn(pos) for every coefficient position of the
// band in window order, across all windows of group g.
template <typename Fn>
void for_band(const FrameHeader &h, const BandTables &t, int g, int sfb, Fn fn) {
    if (h.window_sequence != EIGHT_SHORT_SEQUENCE) {
        for (int k = t.swb_offset_long[sfb]; k < t.swb_offset_long[sfb + 1]; ++k) fn(k);
        return;
    }
    int w0 = 0;
    for (int i = 0; i < g; ++i) w0 += h.window_group_length[i];
    for (int w = w0; w < w0 + h.window_group_length[g]; ++w)
        for (int k = t.swb_offset_short[sfb]; k < t.swb_offset_short[sfb + 1]; ++k) fn(128 * w + k);
}

// Centre frequency of band sfb.
double band_centre_hz(const FrameHeader &h, const BandTables &t, int sfb);

// Scalefactor at which a band of mean-square coefficient value ms (per
// coefficient) quantises to an rms of snr_db above one step.
int32_t perceptual_scalefactor(double ms, double snr_db, bool short_window);

// Noise shaping: scalefactor offsets (0 or below, in scalefactor steps of
// 1.5 dB) for n bands of lines[b] coefficients from the noise energy per
// line each band may take (allowed[b]; 0 or below for a band that needs no
// precision, which keeps offset 0). The steps follow allowed^strength; the
// bands that may take the most noise, 60 % of the lines, share offset 0, the
// channel's coarsest step. Offsets are kept within -range, and an offset
// that moves fewer than `payback` bits becomes 0 (a band at the channel's
// largest scalefactor costs almost nothing to code, any other a few bits).
void shaping_offsets(const double *allowed, const int32_t *lines, int n, double strength,
                     int32_t range, double payback, int32_t *offset);

// Spectral flatness of the band (geometric over arithmetic mean of the
// squares), 0 for a silent band.
double band_flatness(const double *coef, const FrameHeader &h, const BandTables &t, int g, int sfb);

// Noise energy for noise substitution: round(2 log2(sum of squares)),
// clamped to 0 .. 100 where the decoder's scaling is accurate.
int32_t noise_energy(double sum_squares);

// The energies of one band of a stereo frame: sums of squares of the left
// and right channels, of the sum and difference that M/S codes ((l + r) / 2
// and (l - r) / 2), and of l r, over its n coefficients.
struct StereoBand {
    double el = 0, er = 0, em = 0, es = 0, cross = 0;
    int n = 0;
};

// Bits that n coefficients of energy e take at a noise of `noise` per
// coefficient (a Gaussian source's rate, never below 0).
double band_bits(double e, int n, double noise);

// Whether M/S codes the band in fewer bits than L/R at the same noise in
// each output channel: the decoder's l = m + s, r = m - s adds the noise
// of both, so each needs half of it.
bool ms_saves_bits(const StereoBand &e, double noise);

// Intensity position that makes the right channel's energy er from a
// left-channel energy el: round(2 log2(el / er)), within +-limit.
int32_t intensity_position(double el, double er, int32_t limit);

}  // namespace kqbsac::writer
