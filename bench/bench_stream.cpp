// SPDX-License-Identifier: BSD-2-Clause
// Speed of whole-frame and whole-stream decoding of the frozen streams
// (tests/data/baseline): the stream benchmark decodes every frame through
// the public interface (one access unit per frame, PCM into a caller
// buffer), the frame benchmark decodes one frame of the middle of the
// stream again and again through decode_frame, as the frame loop does. The
// cases are the 48 kHz stereo streams at 64 kbit/s per channel with
// sba_mode 0 and 1, the 16 kHz mono stream at 24 kbit/s, and the 48 kHz
// stereo stream at 48 kbit/s per channel with short windows in every frame.
//
// With libavcodec at hand (linked into the benchmark only), the PCM decoded
// from the first of them is also encoded in-process by FFmpeg's AAC-LC
// encoder at 128 kbit/s, and BM_FfmpegStream decodes those packets with the
// aac_fixed and aac decoders, converting to interleaved 16-bit PCM as our
// decoder delivers it: the cost per frame of both decoders without any
// process start-up (tools/compare.py measures whole processes).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "api/instance.h"
#include "bench_util.h"
#include "frame/decode_frame.h"
#include "kqbsac.h"
#include "support/baseline.h"
#include "support/test_streams.h"
#include "writer/wav_io.h"

#if KQ_BENCH_LIBAVCODEC
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}
#endif

namespace {

using namespace kqbsac;

struct Case {
    const char *name;
    const char *stream;  // in tests/data/baseline
};

constexpr Case kCases[] = {
    {"stereo48k_64kbps_sba0", "stereo48_64"},
    {"stereo48k_64kbps_sba1", "stereo48_64_sba"},
    {"mono16k_24kbps", "mono16_24"},
    {"stereo48k_48kbps_short", "stereo48_48_short"},
};

// The frozen stream of a case, read on first use.
const testing::BaselineStream *loaded(const char *stream) {
    static std::map<std::string, testing::BaselineStream> cache;
    auto it = cache.find(stream);
    if (it != cache.end()) return &it->second;
    testing::BaselineStream s;
    if (!testing::load_baseline(stream, &s)) return nullptr;
    return &cache.emplace(stream, std::move(s)).first->second;
}

KQ_BSAC_Handle open_decoder(const testing::BaselineStream &s) {
    KQ_BSAC_ConfigDescriptor cfg{s.asc.data(), static_cast<int32_t>(s.asc.size()), 0};
    KQ_BSAC_Handle h = nullptr;
    return KQ_BSAC_decoder_open(&h, &cfg, 1) == KQ_BSAC_OK ? h : nullptr;
}

// Feeds one frame as one access unit; returns the PCM bytes written.
int32_t decode_one(KQ_BSAC_Handle h, const std::vector<uint8_t> &frame, std::vector<uint8_t> &pcm) {
    KQ_BSAC_InputDescriptor in{0, frame.data(), static_cast<int32_t>(frame.size()), 0};
    KQ_BSAC_OutputDescriptor out{pcm.data(), static_cast<int32_t>(pcm.size()), 0};
    const int32_t rc = KQ_BSAC_decoder_dec(h, &in, &out);
    return rc == KQ_BSAC_OK ? out.written : -1;
}

void BM_DecodeStream(benchmark::State &state, Case c) {
    const testing::BaselineStream *s = loaded(c.stream);
    if (!s) {
        state.SkipWithError("the frozen stream could not be read");
        return;
    }
    KQ_BSAC_Handle h = open_decoder(*s);
    if (!h) {
        state.SkipWithError("the decoder refused the stream");
        return;
    }
    std::vector<uint8_t> pcm(4096);
    int32_t failures = 0;
    const double frames = static_cast<double>(s->frames.size());
    const bench::RealTimeFactor xrt(frames * 1024, s->sampling_rate, frames);
    for (auto _ : state) {
        for (const auto &f : s->frames) failures += decode_one(h, f, pcm) < 0;
        benchmark::DoNotOptimize(pcm.data());
    }
    xrt.done(state);
    KQ_BSAC_decoder_close(h);
    if (failures) state.SkipWithError("frames failed to decode");
}

void BM_DecodeFrame(benchmark::State &state, Case c) {
    const testing::BaselineStream *s = loaded(c.stream);
    if (!s || s->frames.size() < 4) {
        state.SkipWithError("the frozen stream could not be read");
        return;
    }
    KQ_BSAC_Handle h = open_decoder(*s);
    std::vector<uint8_t> pcm(4096);
    const size_t mid = s->frames.size() / 2;
    // The frames before it set up the decoding state and its overlap.
    for (size_t i = 0; h && i < mid; ++i) decode_one(h, s->frames[i], pcm);
    if (!h || !h->initialized) {
        state.SkipWithError("the decoder refused the stream");
        return;
    }
    const std::vector<uint8_t> &frame = s->frames[mid];
    int failures = 0;
    const bench::RealTimeFactor xrt(1024, s->sampling_rate);
    for (auto _ : state) {
        BitReader r;
        bit_reader_init(&r, frame.data(), frame.size());
        failures += decode_frame(&h->state, r) != kqbsac::Status::kOk;
        benchmark::DoNotOptimize(h->state.pcm[0]);
    }
    xrt.done(state);
    KQ_BSAC_decoder_close(h);
    if (failures) state.SkipWithError("the frame failed to decode");
    state.counters["frame_bytes"] = static_cast<double>(frame.size());
}

#if KQ_BENCH_LIBAVCODEC
// The 48 kHz stereo signal as libavcodec's AAC-LC encoder makes it at
// 128 kbit/s: raw packets, each with the input padding libavcodec wants,
// and the AudioSpecificConfig as extradata.
struct AacStream {
    std::vector<std::vector<uint8_t>> packets;
    std::vector<int32_t> sizes;
    std::vector<uint8_t> extradata;
};

bool encode_aac(const writer::WavData &w, AacStream *out) {
    av_log_set_level(AV_LOG_ERROR);  // the encoder's statistics are not wanted
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) return false;
    AVCodecContext *c = avcodec_alloc_context3(codec);
    AVFrame *f = av_frame_alloc();
    AVPacket *pkt = av_packet_alloc();
    bool ok = c && f && pkt;
    if (ok) {
        c->sample_rate = w.sampling_rate;
        c->bit_rate = 128000;
        c->sample_fmt = AV_SAMPLE_FMT_FLTP;
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        av_channel_layout_default(&c->ch_layout, w.channels);
        ok = avcodec_open2(c, codec, nullptr) == 0 && c->frame_size > 0;
    }
    if (ok) {
        f->nb_samples = c->frame_size;
        f->format = c->sample_fmt;
        ok = av_channel_layout_copy(&f->ch_layout, &c->ch_layout) == 0 &&
             av_frame_get_buffer(f, 0) == 0;
    }
    auto drain = [&] {
        while (avcodec_receive_packet(c, pkt) == 0) {
            std::vector<uint8_t> p(static_cast<size_t>(pkt->size) + AV_INPUT_BUFFER_PADDING_SIZE,
                                   0);
            std::copy(pkt->data, pkt->data + pkt->size, p.begin());
            out->packets.push_back(std::move(p));
            out->sizes.push_back(pkt->size);
            av_packet_unref(pkt);
        }
    };
    const int64_t n = static_cast<int64_t>(w.samples.size()) / w.channels;
    for (int64_t at = 0; ok && at < n; at += f->nb_samples) {
        ok = av_frame_make_writable(f) == 0;
        for (int ch = 0; ok && ch < w.channels; ++ch) {
            float *dst = reinterpret_cast<float *>(f->data[ch]);
            for (int i = 0; i < f->nb_samples; ++i) {
                const int64_t t = at + i;
                dst[i] =
                    t < n ? w.samples[static_cast<size_t>(t * w.channels + ch)] / 32768.0f : 0.0f;
            }
        }
        f->pts = at;
        ok = ok && avcodec_send_frame(c, f) == 0;
        drain();
    }
    if (ok && avcodec_send_frame(c, nullptr) == 0) drain();
    if (ok && c->extradata_size > 0)
        out->extradata.assign(c->extradata, c->extradata + c->extradata_size);
    ok = ok && !out->packets.empty() && !out->extradata.empty();
    av_packet_free(&pkt);
    av_frame_free(&f);
    avcodec_free_context(&c);
    return ok;
}

// The PCM of a frozen stream, decoded through the public interface.
bool decoded_pcm(const char *stream, writer::WavData *out) {
    const testing::BaselineStream *s = loaded(stream);
    if (!s) return false;
    const kqtest::HostDecode d = kqtest::host_decode(s->asc, s->frames);
    if (d.open_result != KQ_BSAC_OK || d.pcm.empty()) return false;
    for (const int32_t rc : d.results)
        if (rc != KQ_BSAC_OK) return false;
    const auto *p = reinterpret_cast<const int16_t *>(d.pcm.data());
    out->samples.assign(p, p + d.pcm.size() / 2);
    out->sampling_rate = s->sampling_rate;
    out->channels = s->channels;
    return true;
}

const AacStream *aac_encoded() {
    static AacStream s;
    static const bool ok = [] {
        writer::WavData w;
        return decoded_pcm(kCases[0].stream, &w) && encode_aac(w, &s);
    }();
    return ok ? &s : nullptr;
}

inline int16_t clamp16(int64_t v) {
    return static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
}

// A decoded frame as interleaved 16-bit PCM: aac_fixed gives 32-bit planes
// with 16 fractional bits below the sample, aac float planes.
void to_s16(const AVFrame *f, int channels, int16_t *pcm) {
    for (int ch = 0; ch < channels; ++ch) {
        if (f->format == AV_SAMPLE_FMT_S32P) {
            const int32_t *src = reinterpret_cast<const int32_t *>(f->data[ch]);
            for (int i = 0; i < f->nb_samples; ++i)
                pcm[i * channels + ch] = clamp16((static_cast<int64_t>(src[i]) + 32768) >> 16);
        } else {
            const float *src = reinterpret_cast<const float *>(f->data[ch]);
            for (int i = 0; i < f->nb_samples; ++i)
                pcm[i * channels + ch] = clamp16(std::lrintf(src[i] * 32768.0f));
        }
    }
}

void BM_FfmpegStream(benchmark::State &state, const char *name) {
    const AacStream *s = aac_encoded();
    const AVCodec *codec = avcodec_find_decoder_by_name(name);
    if (!s || !codec) {
        state.SkipWithError("libavcodec cannot encode or decode AAC here");
        return;
    }
    AVCodecContext *c = avcodec_alloc_context3(codec);
    AVPacket *pkt = av_packet_alloc();
    AVFrame *f = av_frame_alloc();
    bool ok = c && pkt && f;
    if (ok) {
        c->thread_count = 1;
        c->extradata =
            static_cast<uint8_t *>(av_mallocz(s->extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        ok = c->extradata != nullptr;
    }
    if (ok) {
        std::copy(s->extradata.begin(), s->extradata.end(), c->extradata);
        c->extradata_size = static_cast<int>(s->extradata.size());
        ok = avcodec_open2(c, codec, nullptr) == 0;
    }
    std::vector<int16_t> pcm(8192);
    int64_t failures = 0;
    const double frames = static_cast<double>(s->packets.size());
    const bench::RealTimeFactor xrt(frames * 1024, 48000, frames);
    for (auto _ : state) {
        if (!ok) break;
        for (size_t i = 0; i < s->packets.size(); ++i) {
            pkt->data = const_cast<uint8_t *>(s->packets[i].data());
            pkt->size = s->sizes[i];
            failures += avcodec_send_packet(c, pkt) != 0;
            while (avcodec_receive_frame(c, f) == 0) {
                to_s16(f, c->ch_layout.nb_channels, pcm.data());
                av_frame_unref(f);
            }
        }
        benchmark::DoNotOptimize(pcm.data());
    }
    xrt.done(state);
    pkt->data = nullptr;
    pkt->size = 0;
    av_packet_free(&pkt);
    av_frame_free(&f);
    avcodec_free_context(&c);
    if (!ok) state.SkipWithError("the FFmpeg decoder could not be opened");
    if (failures) state.SkipWithError("packets failed to decode");
}
#endif

const bool registered = [] {
    for (const Case &c : kCases) {
        benchmark::RegisterBenchmark((std::string("BM_DecodeFrame/") + c.name).c_str(),
                                     BM_DecodeFrame, c)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("BM_DecodeStream/") + c.name).c_str(),
                                     BM_DecodeStream, c)
            ->Unit(benchmark::kMillisecond);
    }
#if KQ_BENCH_LIBAVCODEC
    for (const char *name : {"aac_fixed", "aac"})
        benchmark::RegisterBenchmark((std::string("BM_FfmpegStream/") + name).c_str(),
                                     BM_FfmpegStream, name)
            ->Unit(benchmark::kMillisecond);
#endif
    return true;
}();

}  // namespace
