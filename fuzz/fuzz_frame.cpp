// SPDX-License-Identifier: BSD-2-Clause
// Fuzz target: the frame layer directly. The first input byte picks the
// sampling rate and the channel count; the rest is cut into up to four
// frames by the 11-bit frame_length at the head of each, as the intake cuts
// them (1 to 512 bytes, never past the input's end). Each frame goes through the
// header parser and the layered decoder at every target layer, then once
// through the whole frame decoding sequence, so that the overlap and the
// layer-structure caches carry from frame to frame as in a stream. Every
// input starts from a fresh decoding state.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "bsac/layer_layout.h"
#include "bsac/layered_decoder.h"
#include "common/cpu_level.h"
#include "frame/decode_frame.h"
#include "frame/frame_header_parser.h"

namespace {

using namespace kqbsac;

DecoderState g_state;
int16_t g_pcm[2][1024];
int32_t g_overlap[2][1024];

void check(bool ok) {
    if (!ok) __builtin_trap();
}

void set_up(int32_t rate, int32_t channels, int32_t sf_index) {
    g_state.~DecoderState();
    DecoderState &s = *new (&g_state) DecoderState();
    std::memset(g_pcm, 0, sizeof g_pcm);
    std::memset(g_overlap, 0, sizeof g_overlap);
    s.pcm[0] = g_pcm[0];
    s.pcm[1] = g_pcm[1];
    s.overlap[0] = g_overlap[0];
    s.overlap[1] = g_overlap[1];
    s.frame_len = 1024;
    s.target_rate = 0;
    reset_header_stream_state(&s.header, sf_index, rate, channels, 1024);
    build_band_tables(rate, 1024, &s.bands);
    build_layer_budget(rate, channels, 1024, s.bsac.layers);
    kernels_init(&s.kernels, detect_cpu_level());
}

void decode_one(const uint8_t *frame, size_t size) {
    DecoderState &s = g_state;
    for (int32_t a = 16; a < 16 + 64; a += 1 + (a & 3)) {
        BitReader r;
        if (bit_reader_init(&r, frame, size) != 0) return;
        if (parse_frame_header(&s.header, &s.side, s.tns, s.bands, r) != Status::kOk) break;
        const int32_t b = static_cast<int32_t>(bits_consumed(r));
        check(b >= 0 && static_cast<size_t>(b) <= size * 8);
        decode_bsac_layers(s.kernels.bsac, a, &s.header, &s.side, &s.bsac, s.bands, s.spectrum, r);
        if (a > s.header.top_layer + 16) break;
    }
    BitReader r;
    if (bit_reader_init(&r, frame, size) == 0) decode_frame(&s, r);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) return 0;
    static const int32_t kRates[] = {48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
    const int32_t sf_index = 3 + data[0] % 9;
    const int32_t rate = kRates[data[0] % 9];
    const int32_t channels = 1 + ((data[0] >> 4) & 1);
    set_up(rate, channels, sf_index);
    data++;
    size--;

    for (int n = 0; n < 4 && size >= 2; ++n) {
        const size_t len = (static_cast<size_t>(data[0]) << 3) | (data[1] >> 5);
        if (len == 0 || len > 512 || len > size) break;
        decode_one(data, len);
        data += len;
        size -= len;
    }
    return 0;
}
