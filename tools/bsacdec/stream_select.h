// SPDX-License-Identifier: BSD-2-Clause
// Choosing the ER BSAC stream of a container: the first audio stream whose
// AudioSpecificConfig announces audio object type 22, or the one the user
// named. Kept apart from the demuxer so that the rule can be checked without
// a container library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kqbsac::bsacdec {

struct StreamCandidate {
    bool audio = false;           // an audio stream at all
    bool mpeg4_audio = false;     // carried as MPEG-4 audio (codec AAC or unknown)
    std::vector<uint8_t> config;  // its codec configuration (extradata)
};

enum class SelectStatus { ok, none, not_bsac, no_such_stream };

struct StreamSelection {
    SelectStatus status = SelectStatus::none;
    int index = -1;       // the chosen stream
    std::string problem;  // why nothing was chosen, for the user
};

// wanted < 0 picks the first ER BSAC audio stream; otherwise stream wanted
// must be one.
StreamSelection select_bsac_stream(const std::vector<StreamCandidate> &streams, int wanted);

}  // namespace kqbsac::bsacdec
