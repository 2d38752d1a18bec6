// Fuzz target: a valid configuration chosen by the input, then the input cut
// into access units of one or two streams and decoded with output buffers of
// varying capacity, interleaved with rate changes and resets.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kqbsac.h"

namespace {

// Configurations the decoder accepts: rates 8000..48000, mono and stereo.
const uint8_t kConfigs[][2] = {
    {0xB1, 0x88}, {0xB1, 0x90}, {0xB2, 0x08}, {0xB2, 0x10}, {0xB2, 0x88}, {0xB2, 0x90},
    {0xB3, 0x08}, {0xB3, 0x10}, {0xB3, 0x88}, {0xB3, 0x90}, {0xB4, 0x08}, {0xB4, 0x10},
    {0xB4, 0x88}, {0xB5, 0x10}, {0xB5, 0x08}, {0xB5, 0x88},
};
const int32_t kCapacities[] = {1, 3, 4, 4095, 4096, 8192, 2048, 100};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) return 0;
    const uint8_t pick = data[0];
    const uint8_t mode = data[1];
    data += 2;
    size -= 2;
    const int streams = 1 + (mode & 1);
    KQ_BSAC_ConfigDescriptor cfg[2];
    for (int i = 0; i < streams; ++i) {
        cfg[i].data = kConfigs[(pick + i) % (sizeof kConfigs / sizeof kConfigs[0])];
        cfg[i].length = 2;
        cfg[i].reserved = 0;
    }
    KQ_BSAC_Handle h = nullptr;
    if (KQ_BSAC_decoder_open(&h, cfg, streams) != KQ_BSAC_OK) return 0;

    std::vector<uint8_t> out(8192);
    size_t pos = 0;
    int step = 0;
    while (pos < size && step < 256) {
        // Each access unit: one control byte, then up to 1023 bytes per stream.
        const uint8_t ctl = data[pos++];
        if ((ctl & 0xF0) == 0xF0) {
            KQ_BSAC_RateConfig rc = {static_cast<uint32_t>(16 + (ctl & 0x3F)),
                                     static_cast<uint32_t>(16 + (ctl & 0x1F))};
            KQ_BSAC_decoder_set_config(h, &rc, 1);
        } else if (ctl == 0xE0) {
            KQ_BSAC_decoder_reset(h);
        }
        KQ_BSAC_InputDescriptor in[2];
        for (int i = 0; i < streams; ++i) {
            size_t len = pos < size ? (static_cast<size_t>(data[pos]) << 2) + 1 : 0;
            if (len > size - pos) len = size - pos;
            in[i].reserved = 0;
            in[i].data = data + pos;
            in[i].length = static_cast<int32_t>(len);
            in[i].consumed = 0;
            pos += len;
        }
        KQ_BSAC_OutputDescriptor o;
        o.buffer = out.data();
        o.capacity = kCapacities[ctl & 7];
        o.written = 0;
        int rc = KQ_BSAC_decoder_dec(h, in, &o);
        // Drain pending output as a host would, with a bounded number of calls.
        for (int k = 0; rc == KQ_BSAC_MORE_OUTPUT && k < 64; ++k) {
            o.capacity = 4096;
            rc = KQ_BSAC_decoder_dec(h, in, &o);
        }
        ++step;
    }
    KQ_BSAC_decoder_close(h);
    return 0;
}
