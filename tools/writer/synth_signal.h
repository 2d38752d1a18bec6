// SPDX-License-Identifier: BSD-2-Clause
// A music-like synthetic signal for measuring the encoder: notes of a few
// harmonics with vibrato and decaying envelopes, struck on a beat (so that
// block switching has attacks to find), over a soft noise floor, with the
// two channels panned apart.
#pragma once

#include <cstdint>

#include "writer/wav_io.h"

namespace kqbsac::writer {

WavData make_music_signal(int32_t sampling_rate, int32_t channels, double seconds,
                          uint32_t seed = 1);

}  // namespace kqbsac::writer
