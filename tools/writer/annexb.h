// SPDX-License-Identifier: BSD-2-Clause
// H.264 byte streams (Annex B: NAL units after 00 00 01 or 00 00 00 01
// start codes) cut into access units, for muxing a video stream beside the
// audio. An access unit starts at an access unit delimiter, or (without
// delimiters) at the parameter sets or SEI before a picture, or at the first
// slice of a picture (first_mb_in_slice 0) once the unit holds a slice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kqbsac::writer {

// The access units of a byte stream, each with its start codes (bytes before
// the first start code are dropped).
std::vector<std::vector<uint8_t>> h264_access_units(const std::vector<uint8_t> &stream);

}  // namespace kqbsac::writer
