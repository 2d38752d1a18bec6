// SPDX-License-Identifier: BSD-2-Clause
// Test support for the exported functions: ER BSAC configurations written
// field by field and a decoder handle that closes itself.
#pragma once

#include <cstdint>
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

// Configuration with channelConfiguration 0 and a program_config_element
// listing `cpe` channel pair elements, `sce` single channel elements and
// `lfe` LFE elements in front.
inline std::vector<uint8_t> bsac_asc_pce(int sf_index, int sce, int cpe, int lfe) {
    BitBuilder b;
    b.put(22, 5).put(sf_index, 4).put(0, 4).put(0, 3);
    b.put(0, 4)
        .put(1, 2)
        .put(sf_index, 4)
        .put(sce + cpe, 4)
        .put(0, 4)
        .put(0, 4)
        .put(lfe, 2)
        .put(0, 3)
        .put(0, 4)
        .put(0, 3);
    for (int i = 0; i < cpe; ++i) b.put(1, 1).put(i, 4);
    for (int i = 0; i < sce; ++i) b.put(0, 1).put(i, 4);
    for (int i = 0; i < lfe; ++i) b.put(i, 4);
    b.align().put(0, 8);  // no comment
    b.put(0, 2);          // epConfig
    return b.align().bytes;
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
