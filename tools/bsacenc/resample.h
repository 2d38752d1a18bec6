// SPDX-License-Identifier: BSD-2-Clause
// --resample: PCM at a rate without band tables converted to the nearest
// rate that has them, through libswresample.
#pragma once

#include <cstdint>
#include <string>

#include "writer/wav_io.h"

namespace kqbsac::bsacenc {

// The rate with band tables nearest to `rate` (the higher one of two as near).
int32_t nearest_encodable_rate(int32_t rate);

// True when this bsacenc was built with libswresample.
bool resampling_built();

// Converts pcm to `rate` in place. Returns 0, or -1 with *error.
int resample_pcm(kqbsac::writer::WavData &pcm, int32_t rate, std::string *error);

}  // namespace kqbsac::bsacenc
