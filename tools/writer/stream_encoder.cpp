// SPDX-License-Identifier: BSD-2-Clause
// The frame-by-frame encoder (see stream_encoder.h), and encode_pcm() on
// top of it.
#include "writer/stream_encoder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "bsac/layer_layout.h"
#include "kqbsac.h"
#include "tables/band_tables.h"
#include "writer/asc_writer.h"
#include "writer/block_switching.h"
#include "writer/layer_policy.h"
#include "writer/mdct.h"

namespace kqbsac::writer {

namespace {

// Adds to lost[ch][k] the low bit-planes of each value that the written
// frame does not carry (the decoder holds the planes above them).
void add_planes_cut(const FrameContent &in, const WrittenFrame &written, uint8_t lost[2][1024]) {
    for (int ch = 0; ch < in.header.channels; ++ch)
        for (int k = 0; k < 1024; ++k) {
            const uint32_t a = static_cast<uint32_t>(std::abs(in.spectrum[ch][k]));
            const uint32_t d = static_cast<uint32_t>(std::abs(written.decoded[ch][k]));
            const uint8_t cut = static_cast<uint8_t>(std::bit_width(a ^ d));
            if (cut > lost[ch][k]) lost[ch][k] = cut;
        }
}

// The bit reservoir. A frame of short windows needs far more bits than a
// long one for the same noise, and its quiet windows before the attack
// show that noise as pre-echo. Long frames give up a small share of the
// rate's length while the reservoir is below its size (they end a few
// layers lower), frames that carry everything in fewer bytes (quiet ones)
// leave what they do not need, up to a larger size since that costs them
// nothing, and each frame of eight short windows takes back up to a share
// of the length (its top layer runs on to the frame's end; where the layer
// policy asks, the frame keeps the step of a frame of the rate's length and
// the bytes taken carry only the top layer's lowest planes). The
// transitions keep the rate's length: what they would take is worth more
// to the short frame after them. The reservoir never goes below zero, so
// after any frame the bytes written are at most the frame count times the
// rate's length.
constexpr double kReservoirSave = 0.06;          // of the length, per long frame
constexpr double kReservoirCapacity = 1.5;       // lengths, for what long frames give
constexpr double kReservoirQuietCapacity = 4.0;  // lengths, for what quiet frames leave
constexpr double kReservoirShortShare = 0.8;     // of the length, at most, per short frame
// At the lowest rate (one layer) long frames cannot end lower, so only
// quiet frames fill the reservoir, and a short frame may take more of it.
constexpr double kReservoirShortShareOneLayer = 1.5;

struct FrameLength {
    int32_t bytes;
    int32_t top_layer;
    int32_t step_bytes;  // the length the quantiser's step is chosen for
};

int32_t reservoir_room(const StreamEncoder &e, double capacity) {
    return static_cast<int32_t>(capacity * e.frame_length) - e.reservoir;
}

FrameLength plan_frame_length(StreamEncoder &e, int32_t window_sequence) {
    const int32_t nominal = e.frame_length, top = e.options.rate_kbps - 16;
    if (!e.options.reservoir) return {nominal, top, nominal};
    if (window_sequence == ONLY_LONG_SEQUENCE) {
        const int32_t give = std::min(static_cast<int32_t>(std::ceil(kReservoirSave * nominal)),
                                      reservoir_room(e, kReservoirCapacity));
        if (give <= 0) return {nominal, top, nominal};
        // The highest layer that ends within the shorter frame (none at the
        // lowest rate, whose frames cannot be shorter).
        int32_t t = top;
        while (t >= 0 && e.budget[t].budget_bits > 8 * (nominal - give)) --t;
        if (t < 0) return {nominal, top, nominal};
        e.reservoir += give;
        return {nominal - give, t, nominal - give};
    }
    if (window_sequence != EIGHT_SHORT_SEQUENCE) return {nominal, top, nominal};
    const int32_t take = std::min(e.reservoir, e.max_frame_length - nominal);
    e.reservoir -= take;
    const bool keep_step = longer_frames_keep_the_rate_step(e.options.rate_kbps);
    return {nominal + take, top, keep_step ? nominal : nominal + take};
}

// Frame e.base from x (which starts at its first sample), the next frame's
// attack flag given.
int encode_frame(StreamEncoder &e, bool attack, bool next_attack, const FrameSink &sink) {
    const int nch = e.channels;
    const int64_t f = e.base;
    const int32_t ws = next_window_sequence(e.previous_sequence, f == 0, attack, next_attack,
                                            e.options.short_windows);
    const int32_t shape = 0;
    double coef[2][1024] = {};
    for (int ch = 0; ch < nch; ++ch)
        forward_mdct_frame(e.x[ch].data(), ws, shape, e.previous_shape, coef[ch]);
    int32_t grouping = 0;
    if (ws == EIGHT_SHORT_SEQUENCE) {
        // Each window's energy as the attack detector sees it, high-passed
        // (line k weighted by (k + 1/2)^2, as a first difference weights
        // it): a click over a loud low tone then stands out.
        double energy[8] = {};
        for (int ch = 0; ch < nch; ++ch)
            for (int w = 0; w < 8; ++w)
                for (int k = 0; k < 128; ++k) {
                    const double c = (k + 0.5) * coef[ch][128 * w + k];
                    energy[w] += c * c;
                }
        grouping = choose_grouping(energy);
        ++e.short_frames;
    }
    const BandMasking *masking = nullptr;
    if (!e.masking.empty()) {
        FrameHeader h;
        h.sampling_rate = e.sampling_rate;
        h.window_sequence = ws;
        h.scale_factor_grouping = grouping;
        derive_window_groups(&h);
        for (int ch = 0; ch < nch; ++ch)
            masking_thresholds(coef[ch], h, e.bands, &e.masking_memory[ch], &e.masking[ch]);
        masking = e.masking.data();
    }
    // Where the estimate leaves the top layer unfilled, quantise finer (a
    // few times at most) until the layers cut the data, unless the step is
    // that of a shorter frame (what the longer one does not need goes back
    // to the reservoir below).
    WrittenFrame written;
    const FrameLength length = plan_frame_length(e, ws);
    const FrameSignal signal{coef,
                             nch,
                             e.sampling_rate,
                             ws,
                             shape,
                             grouping,
                             masking,
                             length.top_layer,
                             8 * length.step_bytes,
                             e.previous_long ? e.previous_energy : nullptr};
    double offset = NAN;  // searched by the first analysis, kept for the others
    auto write = [&](double finer, const uint8_t(*lost)[1024]) {
        analyse_frame(signal, e.options, e.content.get(), finer, lost, &offset);
        if (write_frame(*e.content, length.bytes, &written) == 0) return true;
        e.error = "frame " + std::to_string(f) + ": " + written.error;
        return false;
    };
    double finer = 0;
    const int attempts = length.step_bytes < length.bytes ? 1 : 6;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        finer = 1.5 * attempt;
        if (!write(finer, nullptr)) return -1;
        if (!written.complete) break;
    }
    // The layers cut the lowest bit-planes of the values they cannot carry,
    // and the decoder takes zeros for them: those values are rounded to the
    // nearest value without the planes cut, and the frame written again
    // (twice, the planes cut by either writing kept).
    uint8_t lost[2][1024] = {};
    for (int round = 0; round < 2 && !written.complete; ++round) {
        add_planes_cut(*e.content, written, lost);
        if (!write(finer, lost)) return -1;
    }
    e.previous_long = ws != EIGHT_SHORT_SEQUENCE;
    if (e.previous_long) long_band_energies(coef, nch, e.bands, e.previous_energy);
    // A frame that carries everything in fewer bytes (a quiet one) is cut to
    // what it needs, as far as the reservoir has room for the bytes saved
    // (a length between the least and the planned one need not carry
    // everything: the layers end elsewhere; the frame then stays as it is).
    if (written.complete && e.options.reservoir) {
        const int32_t room = reservoir_room(e, kReservoirQuietCapacity);
        auto shorter = std::make_unique<WrittenFrame>();
        if (room > 0 && write_frame(*e.content, 0, shorter.get()) == 0) {
            const int32_t least = static_cast<int32_t>(shorter->bytes.size());
            const int32_t bytes = std::max(least, length.bytes - room);
            if (bytes < length.bytes &&
                (bytes == least || write_frame(*e.content, bytes, shorter.get()) == 0)) {
                written = std::move(*shorter);
                e.reservoir += length.bytes - bytes;
            }
        }
    }
    e.complete_frames += written.complete ? 1 : 0;
    e.spilled_frames += written.fits ? 0 : 1;
    e.previous_sequence = ws;
    e.previous_shape = shape;
    ++e.frames;
    ++e.base;
    for (int ch = 0; ch < nch; ++ch) e.x[ch].erase(e.x[ch].begin(), e.x[ch].begin() + 1024);
    if (!sink(written.bytes)) {
        e.error = "the output refused the frame";
        return -1;
    }
    return 0;
}

bool attack_at(const StreamEncoder &e, int64_t frame) {
    if (e.options.short_windows != ShortWindows::kAuto) return false;
    const size_t at = static_cast<size_t>(1024 * (frame - e.base));
    for (int ch = 0; ch < e.channels; ++ch)
        if (frame_has_attack(e.x[ch].data() + at)) return true;
    return false;
}

}  // namespace

int32_t max_rate_kbps(int32_t sampling_rate, int32_t channels) {
    LayerInfo budget[kLayerRecords];
    build_layer_budget(sampling_rate, channels, kFrameLen, budget);
    int32_t top = 16;
    while (top < 64 && budget[top + 1 - 16].budget_bits / 8 <= KQ_BSAC_MAX_FRAME_BYTES) ++top;
    return top;
}

int stream_encoder_open(StreamEncoder &e, int32_t sampling_rate, int32_t channels,
                        const EncoderOptions &options, std::string *error) {
    e = StreamEncoder{};
    if (channels != 1 && channels != 2) return *error = "mono or stereo input only", -1;
    if (!has_band_tables(sampling_rate)) return *error = "sampling rate without band tables", -1;
    if (options.rate_kbps < 16 || options.rate_kbps > 64)
        return *error = "rate must be 16 to 64 kbit/s per channel", -1;
    build_layer_budget(sampling_rate, channels, kFrameLen, e.budget);
    const int32_t frame_length = e.budget[options.rate_kbps - 16].budget_bits / 8;
    if (frame_length > KQ_BSAC_MAX_FRAME_BYTES) {
        return *error = "frames hold at most " + std::to_string(KQ_BSAC_MAX_FRAME_BYTES) +
                        " bytes: at " + std::to_string(sampling_rate) + " Hz with " +
                        std::to_string(channels) + " channel(s) the rate is at most " +
                        std::to_string(max_rate_kbps(sampling_rate, channels)) +
                        " kbit/s per channel",
               -1;
    }
    e.options = options;
    e.sampling_rate = sampling_rate;
    e.channels = channels;
    e.frame_length = frame_length;
    const double share =
        options.rate_kbps == 16 ? kReservoirShortShareOneLayer : kReservoirShortShare;
    e.max_frame_length =
        options.reservoir
            ? std::min<int32_t>(KQ_BSAC_MAX_FRAME_BYTES,
                                frame_length + static_cast<int32_t>(share * frame_length))
            : frame_length;
    e.asc = make_audio_specific_config(sampling_rate, channels);
    e.content = std::make_shared<FrameContent>();
    for (int ch = 0; ch < channels; ++ch) e.x[ch].assign(1024, 0.0);  // the lead-in
    build_band_tables(sampling_rate, kFrameLen, &e.bands);
    if (shaping_strength(options) > 0) e.masking.resize(static_cast<size_t>(channels));
    return 0;
}

int stream_encoder_push(StreamEncoder &e, const int16_t *samples, int64_t count,
                        const FrameSink &sink) {
    // Taken a few frames at a time: each frame encoded leaves the front of
    // x, and what stays behind it is moved, so x holds little more than the
    // frames in hand however much arrives in one call.
    constexpr int64_t kPiece = 4096;
    for (int64_t at = 0; at < count; at += kPiece) {
        const int64_t n = std::min(kPiece, count - at);
        for (int ch = 0; ch < e.channels; ++ch) {
            std::vector<double> &x = e.x[ch];
            for (int64_t i = at; i < at + n; ++i)
                x.push_back(samples[static_cast<size_t>(i * e.channels + ch)]);
        }
        e.input_samples += n;
        // Frame base and the next one lie wholly inside the input.
        while (e.input_samples >= 1024 * (e.base + 2))
            if (encode_frame(e, attack_at(e, e.base), attack_at(e, e.base + 1), sink) != 0)
                return -1;
    }
    return 0;
}

int stream_encoder_finish(StreamEncoder &e, const FrameSink &sink) {
    const int64_t total = (e.input_samples + 1023) / 1024 + 1;
    // Zeros after the input, up to the end of the last frame.
    for (int ch = 0; ch < e.channels; ++ch)
        e.x[ch].resize(static_cast<size_t>(1024 * (total + 1 - e.base)), 0.0);
    while (e.base < total) {
        const bool next = e.base + 1 < total && attack_at(e, e.base + 1);
        if (encode_frame(e, attack_at(e, e.base), next, sink) != 0) return -1;
    }
    return 0;
}

int encode_pcm(const WavData &pcm, const EncoderOptions &opt, EncodedStream *out,
               std::string *error) {
    StreamEncoder e;
    if (stream_encoder_open(e, pcm.sampling_rate, pcm.channels, opt, error) != 0) return -1;
    out->sampling_rate = pcm.sampling_rate;
    out->channels = pcm.channels;
    out->asc = e.asc;
    out->frames.clear();
    const FrameSink keep = [out](const std::vector<uint8_t> &frame) {
        out->frames.push_back(frame);
        return true;
    };
    if (stream_encoder_push(e, pcm.samples.data(), pcm.frames(), keep) != 0 ||
        stream_encoder_finish(e, keep) != 0)
        return *error = e.error, -1;
    out->short_frames = e.short_frames;
    out->complete_frames = e.complete_frames;
    out->spilled_frames = e.spilled_frames;
    return 0;
}

}  // namespace kqbsac::writer
