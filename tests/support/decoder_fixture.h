// SPDX-License-Identifier: BSD-2-Clause
// Test support for the exported functions: ER BSAC configurations written
// field by field and a decoder handle that closes itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bit_builder.h"
#include "kqbsac.h"

namespace kqtest {

// AudioSpecificConfig of ER BSAC: object type 22, a rate index and a channel
// configuration, then frameLengthFlag, dependsOnCoreCoder and extensionFlag
// (all 0) and epConfig 0.
inline std::vector<uint8_t> bsac_asc(int sf_index, int chan_cfg, int aot = 22) {
    BitBuilder b;
    b.put(aot, 5).put(sf_index, 4).put(chan_cfg, 4).put(0, 3).put(0, 2);
    return b.align().bytes;
}

// A program_config_element: the channel elements in front, at the side and
// at the back (true for a channel pair element, false for a single channel
// element; at most 15 in each place), LFE elements (at most 3) and a
// comment. Element tags count each kind from 0 (modulo 16).
struct ProgramConfig {
    std::vector<bool> front, side, back;
    int lfe = 0;
    std::string comment;
};

// Configuration with channelConfiguration 0 and that program_config_element
// (at the rate index of the configuration), then epConfig 0.
inline std::vector<uint8_t> bsac_asc_with_pce(int sf_index, const ProgramConfig &p) {
    BitBuilder b;
    b.put(22, 5).put(sf_index, 4).put(0, 4).put(0, 3);
    b.put(0, 4)  // element_instance_tag
        .put(1, 2)
        .put(sf_index, 4)
        .put(p.front.size(), 4)
        .put(p.side.size(), 4)
        .put(p.back.size(), 4)
        .put(p.lfe, 2)
        .put(0, 3)         // no associated data elements
        .put(0, 4)         // no coupling channel elements
        .put(0, 3);        // no mixdowns
    int tags[2] = {0, 0};  // single channel, channel pair
    for (const std::vector<bool> *place : {&p.front, &p.side, &p.back})
        for (bool pair : *place) b.put(pair ? 1 : 0, 1).put(tags[pair]++ & 15, 4);
    for (int i = 0; i < p.lfe; ++i) b.put(i, 4);
    b.align().put(p.comment.size(), 8);
    for (char ch : p.comment) b.put(static_cast<uint8_t>(ch), 8);
    b.put(0, 2);  // epConfig
    return b.align().bytes;
}

// `cpe` channel pair elements, then `sce` single channel elements, in front,
// and `lfe` LFE elements.
inline std::vector<uint8_t> bsac_asc_pce(int sf_index, int sce, int cpe, int lfe) {
    ProgramConfig p;
    p.front.assign(static_cast<size_t>(cpe), true);
    p.front.insert(p.front.end(), static_cast<size_t>(sce), false);
    p.lfe = lfe;
    return bsac_asc_with_pce(sf_index, p);
}

// 15 channel pair elements in front, at the side and at the back: 90
// channels, more than any decoder record holds.
inline std::vector<uint8_t> bsac_asc_pce_90_channels(int sf_index) {
    ProgramConfig p;
    p.front = p.side = p.back = std::vector<bool>(15, true);
    return bsac_asc_with_pce(sf_index, p);
}

struct Decoder {
    KQ_BSAC_Handle h = nullptr;
    Decoder() = default;
    Decoder(const Decoder &) = delete;
    Decoder &operator=(const Decoder &) = delete;
    ~Decoder() {
        if (h) KQ_BSAC_decoder_close(h);
    }
    // Opens from one configuration per stream; returns open's result.
    int32_t open(const std::vector<std::vector<uint8_t>> &ascs) {
        std::vector<KQ_BSAC_ConfigDescriptor> d;
        for (const auto &a : ascs) d.push_back({a.data(), static_cast<int32_t>(a.size()), 0});
        return KQ_BSAC_decoder_open(&h, d.data(), static_cast<int32_t>(d.size()));
    }
};

}  // namespace kqtest
