// Encoder measurement (see quality.h).
#include "writer/quality.h"

#include <cmath>

#include "kqbsac.h"

namespace kqbsac::writer {

int decode_stream(const EncodedStream &s, int32_t target_kbps, std::vector<int16_t> *pcm,
                  std::string *error) {
    pcm->clear();
    KQ_BSAC_ConfigDescriptor cfg{s.asc.data(), static_cast<int32_t>(s.asc.size()), 0};
    KQ_BSAC_Handle h = nullptr;
    if (KQ_BSAC_decoder_open(&h, &cfg, 1) != KQ_BSAC_OK) return *error = "the decoder refused the configuration", -1;
    int rc = 0;
    if (target_kbps > 0) {
        KQ_BSAC_RateConfig rate{static_cast<uint32_t>(target_kbps), static_cast<uint32_t>(target_kbps)};
        if (KQ_BSAC_decoder_set_config(h, &rate, KQ_BSAC_CONFIG_RATE) != KQ_BSAC_OK) {
            *error = "the decoder refused the rate";
            rc = -1;
        }
    }
    std::vector<uint8_t> out(static_cast<std::size_t>(1024 * 2 * s.channels));
    for (std::size_t f = 0; f < s.frames.size() && rc == 0; ++f) {
        KQ_BSAC_InputDescriptor in{0, s.frames[f].data(), static_cast<int32_t>(s.frames[f].size()), 0};
        KQ_BSAC_OutputDescriptor o{out.data(), static_cast<int32_t>(out.size()), 0};
        int32_t r = KQ_BSAC_decoder_dec(h, &in, &o);
        if (r != KQ_BSAC_OK) {
            *error = "frame " + std::to_string(f) + " did not decode (result " + std::to_string(r) + ")";
            rc = -1;
            break;
        }
        for (int32_t i = 0; i + 1 < o.written; i += 2)
            pcm->push_back(static_cast<int16_t>(out[static_cast<std::size_t>(i)] |
                                                out[static_cast<std::size_t>(i) + 1] << 8));
    }
    KQ_BSAC_decoder_close(h);
    return rc;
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
