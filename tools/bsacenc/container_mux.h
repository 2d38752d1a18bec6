// SPDX-License-Identifier: BSD-2-Clause
// Container output through libavformat's muxers, written frame by frame:
// one audio track declared as MPEG-4 audio with the ER BSAC
// AudioSpecificConfig as its decoder-specific information, one packet per
// frame of 1024 samples.
//
// In the MP4 family (MP4, M4A, MOV, 3GP) the encoder's delay and the
// padding of the last frame are recorded the way other MP4 audio encoders
// record them, so that the muxer writes an edit list a decoder uses to
// give back exactly the input's samples: the first packet starts at -1024
// (the lead-in frame), the last packet's duration ends at the input's
// length, and the movie time scale is the sampling rate (so that the edit
// is not rounded to milliseconds). The index (moov) goes in front of the
// samples when the file is finished (faststart), so that the file plays
// while it arrives. Matroska through libavformat has no field for this
// codec's delay: its packets start at 0, and the last one says how many of
// its samples are padding (DiscardPadding).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kqbsac::bsacenc {

struct ContainerMux;

// Starts a file at path with libavformat's muxer ("mp4", "ipod" for M4A,
// "mov", "3gp", "matroska"). nullptr with *error (the reason in the
// system's words) when it cannot.
ContainerMux *container_begin(const std::string &path, const char *muxer,
                              const std::vector<uint8_t> &asc, int32_t sampling_rate,
                              int32_t channels, std::string *error);
// One frame; the muxer gets it when the next one arrives (or at the end),
// since the last packet's duration depends on the input's length.
bool container_frame(ContainerMux *m, const std::vector<uint8_t> &frame, std::string *error);
// Writes the held frame and the index; input_samples is the input's length
// per channel.
bool container_finish(ContainerMux *m, int64_t input_samples, std::string *error);
// Releases the muxer (after container_finish, or to give up).
void container_free(ContainerMux *m);

// True when this bsacenc was built with libavformat.
bool container_output_built();

}  // namespace kqbsac::bsacenc
