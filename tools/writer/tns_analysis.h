// SPDX-License-Identifier: BSD-2-Clause
// Temporal noise shaping on the encoder side: a linear predictor over the
// frequency axis of one window's spectrum, whose prediction error is coded
// in place of the spectrum. The decoder's all-pole filter turns the error
// back into the spectrum and, with it, shapes the quantisation noise in
// time like the signal's envelope inside the window: the noise of a window
// that holds an attack moves from the quiet part before the attack into the
// loud part after it.
//
// The predictor comes from the autocorrelation of the coefficients
// (Levinson-Durbin), its reflection coefficients are quantised to the
// indices the stream carries (arcsine scale, 3 or 4 bits), and the
// prediction error is computed with the reflection coefficients the decoder
// rebuilds from those indices, so the decoder's filter inverts it.
#pragma once

#include <cstdint>

#include "common/frame_header.h"
#include "tables/band_tables.h"

namespace kqbsac::writer {

struct TnsSettings {
    int32_t max_order = 4;  // at most the window sequence's order limit
    int32_t coef_bits = 4;  // 3 or 4
    double min_gain = 2.0;  // prediction gain (energy ratio) below which no filter is sent
    double start_hz = 0.0;  // the filter's range starts at the first band at or above this
    // Spectral flatness (geometric over arithmetic mean of the squares) of
    // the range below which no filter is sent: the prediction error of a few
    // strong lines spreads its noise between them, where nothing masks it.
    double min_flatness = 0.15;
};

// The highest band a filter reaches in a frame of this window sequence and
// max_sfb (the decoder filters no band above it).
int32_t tns_top_band(int32_t window_sequence, int32_t max_sfb, const BandTables &t);

// Finds the predictor of window w (0 for long windows) of spec (1024
// coefficients, window order) over bands from settings.start_hz up to
// tns_top_band(), and when its prediction gain reaches settings.min_gain
// replaces those coefficients by the prediction error and describes the
// filter in *win (n_filt 1; n_filt 0 and spec untouched otherwise). Returns
// the prediction gain achieved (1 when no filter is sent).
double tns_analyse_window(double *spec, int w, const FrameHeader &h, const BandTables &t,
                          const TnsSettings &settings, TnsWindow *win);

// Replaces the coefficients of window w that the filters of win cover by
// their prediction errors, as the decoder's filter expects them (the
// filters may come from another spectrum).
void tns_filter_window(double *spec, int w, const FrameHeader &h, const BandTables &t,
                       const TnsWindow &win);

}  // namespace kqbsac::writer
