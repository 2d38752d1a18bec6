// SPDX-License-Identifier: BSD-2-Clause
// Container output through libavformat's muxers: one audio track declared
// as MPEG-4 audio with the ER BSAC AudioSpecificConfig as its
// decoder-specific information, one packet per frame of 1024 samples.
//
// In the MP4 family (MP4, M4A, MOV, 3GP) the encoder's delay and the
// padding of the last frame are recorded the way other MP4 audio encoders
// record them, so that the muxer writes an edit list a decoder uses to
// give back exactly the input's samples: the first packet starts at -1024
// (the lead-in frame), the last packet's duration ends at the input's
// length, and the movie time scale is the sampling rate (so that the edit
// is not rounded to milliseconds). Matroska has no field for this codec's
// delay: its packets start at 0, and the last one says how many of its
// samples are padding (DiscardPadding).
#pragma once

#include <cstdint>
#include <string>

#include "writer/pcm_encoder.h"

namespace kqbsac::bsacenc {

// libavformat muxer names: "mp4", "ipod" (M4A), "mov", "3gp", "matroska".
// input_samples is the input's length per channel. Returns 0, or -1 with
// *error (also when built without libavformat, or when the muxer refuses
// the stream).
int write_container(const std::string &path, const char *muxer,
                    const kqbsac::writer::EncodedStream &s, int64_t input_samples,
                    std::string *error);

// True when this bsacenc was built with libavformat.
bool container_output_built();

}  // namespace kqbsac::bsacenc
