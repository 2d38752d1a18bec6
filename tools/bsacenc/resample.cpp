// SPDX-License-Identifier: BSD-2-Clause
// Resampling of the encoder's input through libswresample (see resample.h):
// the whole input in one conversion, then the resampler's delay flushed, so
// the output holds the input's length at the new rate.
#include "bsacenc/resample.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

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

#ifdef KQ_HAVE_SWRESAMPLE

bool resampling_built() { return true; }

int resample_pcm(kqbsac::writer::WavData &pcm, int32_t rate, std::string *error) {
    AVChannelLayout layout;
    av_channel_layout_default(&layout, pcm.channels);
    SwrContext *swr = nullptr;
    if (swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_S16, rate, &layout, AV_SAMPLE_FMT_S16,
                            pcm.sampling_rate, 0, nullptr) < 0 ||
        swr_init(swr) < 0) {
        swr_free(&swr);
        return *error = "the resampler refused the conversion", -1;
    }
    const int64_t in_frames = pcm.frames();
    const int64_t want = (in_frames * rate + pcm.sampling_rate / 2) / pcm.sampling_rate;
    std::vector<int16_t> out(static_cast<size_t>((want + 64) * pcm.channels));
    const auto *in = reinterpret_cast<const uint8_t *>(pcm.samples.data());
    auto *dst = reinterpret_cast<uint8_t *>(out.data());
    int got = swr_convert(swr, &dst, static_cast<int>(want + 64), &in, static_cast<int>(in_frames));
    int64_t total = got;
    while (got > 0 && total < want + 64) {
        dst = reinterpret_cast<uint8_t *>(out.data() + total * pcm.channels);
        got = swr_convert(swr, &dst, static_cast<int>(want + 64 - total), nullptr, 0);
        if (got > 0) total += got;
    }
    swr_free(&swr);
    if (got < 0) return *error = "resampling failed", -1;
    // The input's length at the new rate, whatever the filter's tail.
    out.resize(static_cast<size_t>(std::min(total, want) * pcm.channels));
    pcm.samples = std::move(out);
    pcm.sampling_rate = rate;
    return 0;
}

#else

bool resampling_built() { return false; }

int resample_pcm(kqbsac::writer::WavData &, int32_t, std::string *error) {
    *error = "--resample needs libswresample, which this bsacenc was built without";
    return -1;
}

#endif

}  // namespace kqbsac::bsacenc
