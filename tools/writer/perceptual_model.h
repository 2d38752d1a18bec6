// The encoder's perceptual rule: per band a scalefactor from the band's
// energy and a target signal-to-noise ratio that falls with frequency, the
// M/S, intensity and noise-substitution decisions, and the band walk over
// window groups that all of them share.
//
// Targets: 30 dB at 0 Hz falling by 1.25 dB per kHz to 10 dB at 16 kHz and
// above, raised by a fixed margin (kFineness) so that the quantised data
// holds more precision than the top layer can carry; the layers then cut
// the bit-planes. A floor on the step (1/32 of the coefficient that a
// one-LSB sinusoid produces) keeps silent bands from asking for precision
// that PCM cannot show.
#pragma once

#include <cstdint>

#include "common/frame_header.h"
#include "tables/band_tables.h"

namespace kqbsac::writer {

inline constexpr double kFineness = 24.0;  // dB above the perceptual target

// Target SNR in dB of a band centred at f Hz.
double target_snr_db(double f_hz);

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

// Scalefactor for a band of mean-square coefficient value ms (per
// coefficient) at centre frequency f, with target SNR snr_db.
int32_t perceptual_scalefactor(double ms, double snr_db, bool short_window);

// Spectral flatness of the band (geometric over arithmetic mean of the
// squares), 0 for a silent band.
double band_flatness(const double *coef, const FrameHeader &h, const BandTables &t, int g, int sfb);

// Noise energy for noise substitution: round(2 log2(sum of squares)),
// clamped to 0 .. 100 where the decoder's scaling is accurate.
int32_t noise_energy(double sum_squares);

// Intensity position that makes the right channel's energy er from a
// left-channel energy el: round(2 log2(el / er)), within +-limit.
int32_t intensity_position(double el, double er, int32_t limit);

}  // namespace kqbsac::writer
