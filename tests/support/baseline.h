// SPDX-License-Identifier: BSD-2-Clause
// The frozen streams of tests/data/baseline (listed in its streams.txt):
// committed raw frame streams with their AudioSpecificConfig, which the
// benchmarks decode so that their figures do not follow the encoder.
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vectors.h"

namespace kqbsac::testing {

inline std::string baseline_dir() { return KQ_BASELINE_DIR; }

struct BaselineStream {
    std::string name;
    int32_t sampling_rate = 0;
    int32_t channels = 0;
    std::vector<uint8_t> asc;
    std::vector<std::vector<uint8_t>> frames;
};

// The stream `name` of streams.txt; false when it is not listed or its files
// cannot be read.
inline bool load_baseline(const std::string &name, BaselineStream *out) {
    std::ifstream list(baseline_dir() + "/streams.txt");
    for (std::string line; std::getline(list, line);) {
        std::istringstream fields(line);
        BaselineStream s;
        if (!(fields >> s.name >> s.sampling_rate >> s.channels) || s.name != name) continue;
        std::string hex;
        std::ifstream(baseline_dir() + "/" + name + ".asc") >> hex;
        s.asc = from_hex(hex);
        s.frames = split_frames(read_file(baseline_dir() + "/" + name + ".bsac"));
        if (s.asc.empty() || s.frames.empty()) return false;
        *out = std::move(s);
        return true;
    }
    return false;
}

}  // namespace kqbsac::testing
