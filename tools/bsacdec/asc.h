// SPDX-License-Identifier: BSD-2-Clause
// A first look at an AudioSpecificConfig: which audio object type it
// announces. The container demuxer uses it to find the ER BSAC stream among
// the audio streams; the full parse is the decoder library's job.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kqbsac::bsacdec {

inline constexpr int kBsacObjectType = 22;

// The audio object type in the first bits of the configuration: 5 bits, or
// 32 plus the next 6 bits after the escape value 31. -1 when the bytes are
// too short to hold it.
int asc_object_type(const uint8_t *asc, size_t size);

// A short human name for an audio object type ("AAC LC", "ER BSAC", ...),
// "unknown" for the ones without a common name.
const char *object_type_name(int object_type);

}  // namespace kqbsac::bsacdec
