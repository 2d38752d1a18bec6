// SPDX-License-Identifier: BSD-2-Clause
// --resample: PCM at a rate without band tables converted to the nearest
// rate that has them, through libswresample, a block at a time as the input
// is read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kqbsac::bsacenc {

// The rate with band tables nearest to `rate` (the higher one of two as near).
int32_t nearest_encodable_rate(int32_t rate);

// True when this bsacenc was built with libswresample.
bool resampling_built();

// A conversion fed in blocks of any size. It holds only the filter's
// history (and any output not yet due), and what it gives equals the
// conversion of the whole input at once, sample for sample: the filter's
// tail is flushed at the end and the output cut to the input's length at
// the new rate, round(frames x to / from).
struct Resampler;

// nullptr, with *error, when the conversion is refused (or this bsacenc has
// no libswresample).
Resampler *resampler_open(int32_t channels, int32_t from_rate, int32_t to_rate, std::string *error);
// Converts `count` sample frames (interleaved when stereo) and appends the
// output that is ready to *out. Returns 0, or -1 with *error.
int resampler_push(Resampler *r, const int16_t *in, int64_t count, std::vector<int16_t> *out,
                   std::string *error);
// The input has ended: appends the rest of the output. Returns 0, or -1.
int resampler_finish(Resampler *r, std::vector<int16_t> *out, std::string *error);
void resampler_free(Resampler *r);

// Output sample frames for `frames` input frames: round(frames x to / from).
int64_t resampled_length(int64_t frames, int32_t from_rate, int32_t to_rate);

}  // namespace kqbsac::bsacenc
