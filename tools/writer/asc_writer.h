// SPDX-License-Identifier: BSD-2-Clause
// AudioSpecificConfig of an ER BSAC stream: object type 22, the sampling
// rate index, the channel configuration and a GASpecificConfig (1024-sample
// frames, no core coder), then epConfig 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kqbsac::writer {

// Returns the configuration bytes, or an empty vector for a rate outside
// the sampling-frequency table or a channel count other than 1 or 2.
// With extension_flag 1 the GASpecificConfig also carries numOfSubFrame
// and layer_length (both given) and extensionFlag3 0.
std::vector<uint8_t> make_audio_specific_config(int32_t sampling_rate, int32_t channels,
                                                int32_t extension_flag = 0,
                                                int32_t num_of_sub_frame = 0,
                                                int32_t layer_length = 0);

std::string to_hex(const std::vector<uint8_t> &bytes);

}  // namespace kqbsac::writer
