// SPDX-License-Identifier: BSD-2-Clause
// Resampling of the encoder's input through libswresample (see resample.h).
// libswresample keeps its own filter history between calls, so blocks fed
// one after another give the same samples as one call with everything; what
// this file adds is the length: output is handed out only up to the length
// of the input so far at the new rate (any excess is held back until more
// input allows it), and at the end the filter's tail is flushed and cut to
// the input's length.
#include "bsacenc/resample.h"

#include <algorithm>
#include <cstdlib>

#ifdef KQ_HAVE_SWRESAMPLE
extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}
#endif

namespace kqbsac::bsacenc {

int32_t nearest_encodable_rate(int32_t rate) {
    static constexpr int32_t kRates[] = {8000,  11025, 12000, 16000, 22050,
                                         24000, 32000, 44100, 48000};
    int32_t best = kRates[0];
    for (int32_t r : kRates)
        if (std::abs(static_cast<long>(r) - rate) <= std::abs(static_cast<long>(best) - rate))
            best = r;
    return best;
}

int64_t resampled_length(int64_t frames, int32_t from_rate, int32_t to_rate) {
    return (frames * to_rate + from_rate / 2) / from_rate;
}

#ifdef KQ_HAVE_SWRESAMPLE

bool resampling_built() { return true; }

struct Resampler {
    SwrContext *swr = nullptr;
    int32_t channels = 0, from_rate = 0, to_rate = 0;
    int64_t in_frames = 0;      // input so far
    int64_t out_frames = 0;     // output handed out so far
    std::vector<int16_t> held;  // output beyond the input's length so far
};

Resampler *resampler_open(int32_t channels, int32_t from_rate, int32_t to_rate,
                          std::string *error) {
    AVChannelLayout layout;
    av_channel_layout_default(&layout, channels);
    SwrContext *swr = nullptr;
    if (swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_S16, to_rate, &layout, AV_SAMPLE_FMT_S16,
                            from_rate, 0, nullptr) < 0 ||
        swr_init(swr) < 0) {
        swr_free(&swr);
        *error = "the resampler refused the conversion";
        return nullptr;
    }
    auto *r = new Resampler;
    r->swr = swr;
    r->channels = channels;
    r->from_rate = from_rate;
    r->to_rate = to_rate;
    return r;
}

namespace {

// Runs one conversion (in == nullptr: a flush) into r->held; the count of
// sample frames it gave, or -1.
int convert(Resampler *r, const int16_t *in, int count) {
    const int room = std::max(swr_get_out_samples(r->swr, count), 0) + 1;
    const size_t at = r->held.size();
    r->held.resize(at + static_cast<size_t>(room) * r->channels);
    auto *dst = reinterpret_cast<uint8_t *>(r->held.data() + at);
    const auto *src = reinterpret_cast<const uint8_t *>(in);
    const int got = swr_convert(r->swr, &dst, room, in != nullptr ? &src : nullptr, count);
    r->held.resize(at + static_cast<size_t>(std::max(got, 0)) * r->channels);
    return got;
}

// Moves the held output up to the input's length so far into *out.
void hand_out(Resampler *r, std::vector<int16_t> *out) {
    const int64_t due = resampled_length(r->in_frames, r->from_rate, r->to_rate);
    const int64_t held = static_cast<int64_t>(r->held.size()) / r->channels;
    const int64_t n = std::clamp<int64_t>(due - r->out_frames, 0, held);
    const auto end = r->held.begin() + static_cast<std::ptrdiff_t>(n * r->channels);
    out->insert(out->end(), r->held.begin(), end);
    r->held.erase(r->held.begin(), end);
    r->out_frames += n;
}

}  // namespace

int resampler_push(Resampler *r, const int16_t *in, int64_t count, std::vector<int16_t> *out,
                   std::string *error) {
    while (count > 0) {
        const int n = static_cast<int>(std::min<int64_t>(count, 1 << 16));
        if (convert(r, in, n) < 0) return *error = "resampling failed", -1;
        in += static_cast<size_t>(n) * r->channels;
        count -= n;
        r->in_frames += n;
    }
    hand_out(r, out);
    return 0;
}

int resampler_finish(Resampler *r, std::vector<int16_t> *out, std::string *error) {
    const int64_t want = resampled_length(r->in_frames, r->from_rate, r->to_rate);
    int got;
    while (r->out_frames + static_cast<int64_t>(r->held.size()) / r->channels < want &&
           (got = convert(r, nullptr, 0)) != 0)
        if (got < 0) return *error = "resampling failed", -1;
    hand_out(r, out);
    r->held.clear();
    return 0;
}

void resampler_free(Resampler *r) {
    if (r == nullptr) return;
    swr_free(&r->swr);
    delete r;
}

#else

bool resampling_built() { return false; }

struct Resampler {};

Resampler *resampler_open(int32_t, int32_t, int32_t, std::string *error) {
    *error = "--resample needs libswresample, which this bsacenc was built without";
    return nullptr;
}
int resampler_push(Resampler *, const int16_t *, int64_t, std::vector<int16_t> *, std::string *) {
    return -1;
}
int resampler_finish(Resampler *, std::vector<int16_t> *, std::string *) { return -1; }
void resampler_free(Resampler *) {}

#endif

}  // namespace kqbsac::bsacenc
