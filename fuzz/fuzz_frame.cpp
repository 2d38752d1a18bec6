// Fuzz target: frame bytes straight into the header parser and the layered
// decoder at every target layer, then once through the whole frame
// decoding sequence. The first input byte picks the rate and channel count.
#include <cstddef>
#include <cstdint>

#include "bsac/layer_layout.h"
#include "bsac/layered_decoder.h"
#include "frame/decode_frame.h"
#include "frame/frame_header_parser.h"

namespace {

using namespace kqbsac;

DecoderState g_state;
int16_t g_pcm[2][1024];
int32_t g_overlap[2][1024];

void set_up(int32_t rate, int32_t channels, int32_t sf_index) {
    DecoderState &s = g_state;
    s.pcm[0] = g_pcm[0];
    s.pcm[1] = g_pcm[1];
    s.overlap[0] = g_overlap[0];
    s.overlap[1] = g_overlap[1];
    s.frame_len = 1024;
    s.target_rate = 0;
    reset_header_stream_state(&s.header, sf_index, rate, channels, 1024);
    build_band_tables(rate, 1024, &s.bands);
    build_layer_budget(rate, channels, 1024, s.bsac.layers);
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

    DecoderState &s = g_state;
    for (int32_t a = 16; a < 16 + 64; a += 1 + (a & 3)) {
        BitReader r;
        if (bit_reader_init(&r, data, size) != 0) return 0;
        if (parse_frame_header(&s.header, &s.side, s.tns, s.bands, r) != 0) break;
        const int32_t b = static_cast<int32_t>(bits_consumed(r));
        decode_bsac_layers(a, b, &s.header, &s.side, &s.bsac, s.bands, s.spectrum, r);
        if (a > s.header.top_layer + 16) break;
    }
    BitReader r;
    if (bit_reader_init(&r, data, size) == 0) decode_frame(&s, r);
    return 0;
}
