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
#include "writer/mdct.h"
#include "writer/perceptual_model.h"
#include "writer/psychoacoustic_model.h"

namespace kqbsac::writer {

// One DecoderState serves the whole stream, because the overlap buffers and header state carry
// from each frame to the next; frames must therefore be decoded in order. The local arrays hold at
// most two channels. On failure *pcm keeps the frames decoded before the bad one.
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
        // The state borrows these buffers, so the vectors must keep their storage until the last
        // frame is decoded.
        st->pcm[ch] = out[ch].data();
        st->overlap[ch] = overlap[ch].data();
    }
    st->frame_len = kFrameLen;
    st->target_rate = target_kbps;
    build_band_tables(s.sampling_rate, kFrameLen, &st->bands);
    build_layer_budget(s.sampling_rate, nch, kFrameLen, st->bsac.layers);
    // Takes sf_index from the band tables, so they must be built first.
    reset_header_stream_state(&st->header, st->bands.sf_index, s.sampling_rate, nch, kFrameLen);
    kernels_init(&st->kernels, detect_cpu_level());
    pcm->reserve(s.frames.size() * kFrameLen * static_cast<std::size_t>(nch));
    for (std::size_t f = 0; f < s.frames.size(); ++f) {
        BitReader r;
        // The short circuit keeps decode_frame from running on a reader that failed to initialise.
        if (bit_reader_init(&r, s.frames[f].data(), s.frames[f].size()) != 0 ||
            decode_frame(st.get(), r) != Status::kOk)
            return *error = "frame " + std::to_string(f) + " did not decode", -1;
        for (int i = 0; i < kFrameLen; ++i)
            for (int ch = 0; ch < nch; ++ch) pcm->push_back(out[ch][static_cast<std::size_t>(i)]);
    }
    return 0;
}

double snr_db(const WavData &input, const std::vector<int16_t> &decoded) {
    // Counted in interleaved samples: 1024 for mono, 2048 for stereo.
    const std::size_t delay = static_cast<std::size_t>(1024 * input.channels);
    double sig = 0, err = 0;
    for (std::size_t i = 0; i < input.samples.size(); ++i) {
        double x = input.samples[i];
        // Where the decode ends early the missing samples count as zero, so the input there
        // becomes error in full.
        double y = i + delay < decoded.size() ? decoded[i + delay] : 0.0;
        sig += x * x;
        err += (x - y) * (x - y);
    }
    // An exact match would divide by zero; 200 dB stands for it.
    if (err <= 0) return 200.0;
    return 10.0 * std::log10(sig / err);
}

int noise_to_mask(const WavData &input, const WavData &test, long delay, NoiseToMask *out,
                  std::string *error) {
    *out = NoiseToMask{};
    if (input.channels != test.channels || input.sampling_rate != test.sampling_rate)
        return *error = "the files differ in rate or channels", -1;
    if (!has_band_tables(input.sampling_rate))
        return *error = "no band tables for the sampling rate", -1;
    const long n = input.frames();
    // Guarantees one full window per channel, which keeps the divisors count and out->frames above
    // zero.
    if (n < 2048) return *error = "shorter than two frames", -1;
    FrameHeader h;
    h.sampling_rate = input.sampling_rate;
    h.window_sequence = ONLY_LONG_SEQUENCE;
    derive_window_groups(&h);
    BandTables t;
    build_band_tables(input.sampling_rate, kFrameLen, &t);
    const int nb = std::min(t.num_swb_long, kMaskBands);
    std::vector<double> sum(static_cast<size_t>(nb), 0.0);
    double total = 0;
    long over = 0, count = 0;
    auto masking = std::make_unique<BandMasking>();
    std::vector<double> x(2048), e(2048), cx(1024), ce(1024);
    for (int ch = 0; ch < input.channels; ++ch) {
        // Fresh for each channel, so that the pre-echo limit never compares one channel with
        // another's thresholds.
        MaskingMemory memory;
        // Windows overlap by half: 4096 samples give starts at 0, 1024 and 2048. A tail shorter
        // than a hop is not measured.
        for (long at = 0; at + 2048 <= n; at += 1024) {
            for (long i = 0; i < 2048; ++i) {
                // A negative delay can put j before the start; test samples outside the file read
                // as zero.
                const long j = at + i + delay;
                const double a = input.samples[static_cast<size_t>((at + i) * input.channels + ch)];
                const double b = j >= 0 && j < test.frames()
                                     ? test.samples[static_cast<size_t>(j * test.channels + ch)]
                                     : 0.0;
                x[static_cast<size_t>(i)] = a;
                e[static_cast<size_t>(i)] = b - a;
            }
            forward_mdct_frame(x.data(), ONLY_LONG_SEQUENCE, 0, 0, cx.data());
            // The difference goes through the same transform as the input, so its energy is in the
            // units of the thresholds.
            forward_mdct_frame(e.data(), ONLY_LONG_SEQUENCE, 0, 0, ce.data());
            masking_thresholds(cx.data(), h, t, &memory, masking.get());
            for (int sfb = 0; sfb < nb; ++sfb) {
                double noise = 0;
                for_band(h, t, 0, sfb, [&](int p) { noise += ce[p] * ce[p]; });
                // The model raises each threshold to the absolute one, which is positive, so this
                // does not divide by zero.
                const double r = noise / masking->threshold[0][sfb];
                sum[static_cast<size_t>(sfb)] += r;
                total += r;
                over += r > 1.0 ? 1 : 0;
                ++count;
            }
            // Counted on the first channel only, hence the factor input.channels in the band means
            // below.
            if (ch == 0) ++out->frames;
        }
    }
    auto to_db = [](double r) { return r > 1e-20 ? 10.0 * std::log10(r) : -200.0; };
    // Ratios are averaged before the conversion to dB, so loud violations dominate: 0.1 and 10
    // average 5.05, about 7 dB, not 0 dB.
    out->total_db = to_db(total / static_cast<double>(count));
    out->over_mask = static_cast<double>(over) / static_cast<double>(count);
    for (int sfb = 0; sfb < nb; ++sfb) {
        out->band_hz.push_back(band_centre_hz(h, t, sfb));
        out->band_db.push_back(to_db(sum[static_cast<size_t>(sfb)] /
                                     static_cast<double>(out->frames * input.channels)));
    }
    return 0;
}

}  // namespace kqbsac::writer
