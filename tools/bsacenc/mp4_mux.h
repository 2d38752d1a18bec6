// SPDX-License-Identifier: BSD-2-Clause
// MP4/M4A output through libavformat: one audio track whose sample
// description carries the AudioSpecificConfig as its decoder-specific
// information, one sample per frame of 1024 PCM samples.
#pragma once

#include <string>

#include "writer/pcm_encoder.h"

// Returns 0, or -1 with *error (also when built without libavformat).
int write_mp4(const std::string &path, const kqbsac::writer::EncodedStream &s, std::string *error);
