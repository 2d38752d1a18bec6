// SPDX-License-Identifier: BSD-2-Clause
// Fuzz target: a valid configuration chosen by the input, then the input cut
// into access units of one or two streams and decoded with output buffers of
// varying capacity, interleaved with rate changes and resets.
//
// Input: byte 0 picks the configuration, byte 1 bit 0 the stream count (1
// or 2). Then access units, each a control byte followed, per stream, by a
// 13-bit chunk length (two bytes, big-endian) and the chunk. Control byte:
// bits 0-2 pick the output capacity; bits 3-4 an action before decoding:
// 1 sets a rate from the next two bytes (rate_limit, target), 2 resets,
// 3 passes an unknown config id.
//
// Every output buffer is allocated with exactly its capacity, so a write
// behind it is caught, and every result is checked against what the
// interface promises. The input is decoded twice, by two fresh instances
// from the same noise generator state, and both must give the same results
// and bytes: a decode that depends on memory it never wrote, or on state
// left by another instance, shows up as a difference.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kqbsac.h"
#include "spectral/noise_substitution.h"

namespace {

// 2-byte AudioSpecificConfigs of ER BSAC (object type 22, frameLengthFlag,
// dependsOnCoreCoder and extensionFlag 0): every rate from 8000 to 48000 Hz,
// mono and stereo.
const uint8_t kConfigs[][2] = {
    {0xB1, 0x88}, {0xB1, 0x90},  // 48000
    {0xB2, 0x08}, {0xB2, 0x10},  // 44100
    {0xB2, 0x88}, {0xB2, 0x90},  // 32000
    {0xB3, 0x08}, {0xB3, 0x10},  // 24000
    {0xB3, 0x88}, {0xB3, 0x90},  // 22050
    {0xB4, 0x08}, {0xB4, 0x10},  // 16000
    {0xB4, 0x88}, {0xB4, 0x90},  // 12000
    {0xB5, 0x08}, {0xB5, 0x10},  // 11025
    {0xB5, 0x88}, {0xB5, 0x90},  // 8000
};
constexpr size_t kConfigCount = sizeof kConfigs / sizeof kConfigs[0];
const int32_t kCapacities[] = {1, 3, 4, 4095, 4096, 8192, 2048, 100};

void check(bool ok) {
    if (!ok) __builtin_trap();
}

// What one decode of the input gave: every result and a hash of every
// output byte, in call order.
struct Trace {
    std::vector<int32_t> results;
    uint64_t hash = 1469598103934665603u;
    void add(int32_t rc, const uint8_t *bytes, int32_t n) {
        results.push_back(rc);
        results.push_back(n);
        for (int32_t i = 0; i < n; ++i) hash = (hash ^ bytes[i]) * 1099511628211u;
    }
};

bool is_dec_result(int32_t rc) {
    switch (rc) {
        case KQ_BSAC_OK:
        case KQ_BSAC_ERR_ARG:
        case KQ_BSAC_ERR_MEMORY:
        case KQ_BSAC_ERR_OUTPUT_SPACE:
        case KQ_BSAC_MORE_OUTPUT:
        case KQ_BSAC_ERR_FRAME:
        case KQ_BSAC_ERR_INIT:
        case KQ_BSAC_ERR_INCOMPLETE:
            return true;
        default:
            return false;
    }
}

// One decoding call into a buffer of exactly `capacity` bytes.
int32_t decode_into(KQ_BSAC_Handle h, KQ_BSAC_InputDescriptor *in, int32_t capacity,
                    int32_t sample_frame, Trace *trace) {
    std::vector<uint8_t> out(static_cast<size_t>(capacity));
    KQ_BSAC_OutputDescriptor o{out.data(), capacity, -1};
    const int32_t rc = KQ_BSAC_decoder_dec(h, in, &o);
    check(is_dec_result(rc));
    check(o.written >= 0 && o.written <= capacity);
    check(o.written % sample_frame == 0);
    if (rc == KQ_BSAC_ERR_OUTPUT_SPACE) check(o.written == 0);
    if (rc == KQ_BSAC_MORE_OUTPUT) check(o.written > 0);  // a full buffer always makes progress
    trace->add(rc, out.data(), o.written);
    return rc;
}

void decode_input(const uint8_t *data, size_t size, Trace *trace) {
    const uint8_t *cfg_bytes = kConfigs[data[0] % kConfigCount];
    const int streams = 1 + (data[1] & 1);
    data += 2;
    size -= 2;
    KQ_BSAC_ConfigDescriptor cfg[2];
    for (int i = 0; i < streams; ++i) cfg[i] = {cfg_bytes, 2, 0};
    KQ_BSAC_Handle h = nullptr;
    check(KQ_BSAC_decoder_open(&h, cfg, streams) == KQ_BSAC_OK);
    KQ_BSAC_StreamInfo info;
    check(KQ_BSAC_decoder_get_info(h, &info, KQ_BSAC_INFO_STREAM) == KQ_BSAC_OK);
    const int32_t sample_frame = info.channels == 1 ? 2 : 4;

    size_t pos = 0;
    for (int step = 0; pos < size && step < 64; ++step) {
        const uint8_t ctl = data[pos++];
        const int action = (ctl >> 3) & 3;
        if (action == 1 && size - pos >= 2) {
            const KQ_BSAC_RateConfig rc = {data[pos], data[pos + 1]};
            pos += 2;
            const bool valid =
                rc.target_rate >= 16 && rc.target_rate <= 64 && rc.target_rate <= rc.rate_limit;
            check(KQ_BSAC_decoder_set_config(h, &rc, KQ_BSAC_CONFIG_RATE) ==
                  (valid ? KQ_BSAC_OK : KQ_BSAC_ERR_VALUE));
        } else if (action == 2) {
            check(KQ_BSAC_decoder_reset(h) == KQ_BSAC_OK);
        } else if (action == 3) {
            const KQ_BSAC_RateConfig rc = {64, 16};
            const int32_t id = 2 + (ctl >> 5);
            check(KQ_BSAC_decoder_set_config(h, &rc, id) == KQ_BSAC_ERR_CONFIG_ID);
        }
        KQ_BSAC_InputDescriptor in[2];
        for (int i = 0; i < streams; ++i) {
            size_t len = 0;
            if (size - pos >= 2) {
                len = (static_cast<size_t>(data[pos] & 0x1F) << 8) | data[pos + 1];
                pos += 2;
            } else {
                pos = size;
            }
            if (len > size - pos) len = size - pos;
            in[i] = {0, data + pos, static_cast<int32_t>(len), 0};
            pos += len;
        }
        int32_t rc = decode_into(h, in, kCapacities[ctl & 7], sample_frame, trace);
        // Drain pending output as a host would, with small buffers too; a
        // frame yields at most 1024 sample frames, so the calls are bounded.
        for (int k = 0; rc == KQ_BSAC_MORE_OUTPUT && k < 4096; ++k)
            rc = decode_into(h, in, kCapacities[(ctl + k + 3) & 7], sample_frame, trace);
        check(rc != KQ_BSAC_MORE_OUTPUT);
    }
    check(KQ_BSAC_decoder_close(h) == KQ_BSAC_OK);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) return 0;
    const kqbsac::NoiseGeneratorState noise = kqbsac::noise_state_for_test();
    Trace first, second;
    decode_input(data, size, &first);
    kqbsac::set_noise_state_for_test(noise);
    decode_input(data, size, &second);
    check(first.results == second.results && first.hash == second.hash);
    return 0;
}
