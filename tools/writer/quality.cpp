// SPDX-License-Identifier: BSD-2-Clause
// Encoder measurement (see quality.h).
#include "writer/quality.h"

#include <cmath>
#include <memory>

#include "bitstream/bit_reader.h"
#include "bsac/layer_layout.h"
#include "common/cpu_level.h"
#include "frame/decode_frame.h"
#include "frame/decoder_state.h"
#include "tables/band_tables.h"

namespace kqbsac::writer {

int decode_stream(const EncodedStream &s, int32_t target_kbps, std::vector<int16_t> *pcm,
                  std::string *error) {
    pcm->clear();
    auto st = std::make_unique<DecoderState>();
    std::vector<int16_t> out[2];
    std::vector<int32_t> overlap[2];
    const int nch = s.channels;
    for (int ch = 0; ch < nch; ++ch) {
        out[ch].assign(kFrameLen, 0);
        overlap[ch].assign(kFrameLen, 0);
        st->pcm[ch] = out[ch].data();
        st->overlap[ch] = overlap[ch].data();
    }
    st->frame_len = kFrameLen;
    st->target_rate = target_kbps;
    build_band_tables(s.sampling_rate, kFrameLen, &st->bands);
    build_layer_budget(s.sampling_rate, nch, kFrameLen, st->bsac.layers);
    reset_header_stream_state(&st->header, st->bands.sf_index, s.sampling_rate, nch, kFrameLen);
    kernels_init(&st->kernels, detect_cpu_level());
    pcm->reserve(s.frames.size() * kFrameLen * static_cast<std::size_t>(nch));
    for (std::size_t f = 0; f < s.frames.size(); ++f) {
        BitReader r;
        if (bit_reader_init(&r, s.frames[f].data(), s.frames[f].size()) != 0 ||
            decode_frame(st.get(), r) != Status::kOk)
            return *error = "frame " + std::to_string(f) + " did not decode", -1;
        for (int i = 0; i < kFrameLen; ++i)
            for (int ch = 0; ch < nch; ++ch) pcm->push_back(out[ch][static_cast<std::size_t>(i)]);
    }
    return 0;
}

double snr_db(const WavData &input, const std::vector<int16_t> &decoded) {
    const std::size_t delay = static_cast<std::size_t>(1024 * input.channels);
    double sig = 0, err = 0;
    for (std::size_t i = 0; i < input.samples.size(); ++i) {
        double x = input.samples[i];
        double y = i + delay < decoded.size() ? decoded[i + delay] : 0.0;
        sig += x * x;
        err += (x - y) * (x - y);
    }
    if (err <= 0) return 200.0;
    return 10.0 * std::log10(sig / err);
}

}  // namespace kqbsac::writer
