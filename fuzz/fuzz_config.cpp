// SPDX-License-Identifier: BSD-2-Clause
// Fuzz target: bytes as one or several AudioSpecificConfigs for open, then
// the stream information and the configuration record.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kqbsac.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    // First byte: number of configurations (1..4); the rest is split evenly.
    int count = 1 + (data[0] & 3);
    data++;
    size--;
    std::vector<KQ_BSAC_ConfigDescriptor> cfg(static_cast<size_t>(count));
    size_t chunk = size / static_cast<size_t>(count);
    for (int i = 0; i < count; ++i) {
        cfg[i].data = data + chunk * static_cast<size_t>(i);
        cfg[i].length = static_cast<int32_t>(i == count - 1 ? size - chunk * (count - 1) : chunk);
        cfg[i].reserved = 0;
    }
    KQ_BSAC_Handle h = nullptr;
    if (KQ_BSAC_decoder_open(&h, cfg.data(), count) == KQ_BSAC_OK) {
        KQ_BSAC_StreamInfo info;
        uint8_t record[KQ_BSAC_CONFIG_RECORD_SIZE];
        KQ_BSAC_decoder_get_info(h, &info, KQ_BSAC_INFO_STREAM);
        KQ_BSAC_decoder_get_info(h, record, KQ_BSAC_INFO_CONFIG);
        KQ_BSAC_decoder_close(h);
    }
    return 0;
}
