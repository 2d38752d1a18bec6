// SPDX-License-Identifier: BSD-2-Clause
// The exported functions that create, describe and release a decoder:
// open parses one AudioSpecificConfig per stream and checks that the first
// stream is one this decoder can decode; get_info reports it; close
// releases the instance and everything it owns, in any state.
#include <cstring>
#include <new>

#include "api/instance.h"
#include "common/alloc.h"
#include "kqbsac.h"
#include "tables/band_tables.h"

using kqbsac::mem_alloc;
using kqbsac::mem_free;

namespace {

void release_instance(KQ_BSAC_Decoder *d) {
    for (int ch = 0; ch < 2; ++ch) {
        mem_free(d->state.overlap[ch]);
        mem_free(d->state.pcm[ch]);
    }
    for (kqbsac::StreamConfig *cfg : d->configs) mem_free(cfg);
    kqbsac::bit_writer_close(&d->staging);
    kqbsac::bit_writer_close(&d->state.bsac.segments);
    d->~KQ_BSAC_Decoder();
    mem_free(d);
}

// Refusals of a first stream that parsed but cannot be decoded: the
// decoder has band tables for 8000 to 48000 Hz only and buffers for at
// most two channels.
bool first_stream_supported(const kqbsac::StreamConfig &cfg, int32_t channels) {
    return kqbsac::has_band_tables(cfg.samplingFrequency) && channels >= 1 && channels <= 2;
}

}  // namespace

extern "C" KQ_BSAC_API int32_t KQ_BSAC_decoder_open(KQ_BSAC_Handle *handle_out,
                                                    const KQ_BSAC_ConfigDescriptor *configs,
                                                    int32_t count) {
    if (!handle_out || !configs || count <= 0 || count > kqbsac::kMaxStreams)
        return KQ_BSAC_ERR_ARG;
    void *mem = mem_alloc(sizeof(KQ_BSAC_Decoder));
    if (!mem) return KQ_BSAC_ERR_MEMORY;
    auto *d = new (mem) KQ_BSAC_Decoder();

    // Every descriptor is parsed before anything is checked.
    for (int32_t i = 0; i < count; ++i) {
        auto *cfg = static_cast<kqbsac::StreamConfig *>(mem_alloc(sizeof(kqbsac::StreamConfig)));
        if (!cfg) {
            release_instance(d);
            return KQ_BSAC_ERR_MEMORY;
        }
        d->configs[i] = cfg;
        if (kqbsac::parse_audio_specific_config(configs[i].data, configs[i].length, cfg) !=
            kqbsac::Status::kOk) {
            release_instance(d);
            return KQ_BSAC_ERR_CONFIG;
        }
    }
    const kqbsac::StreamConfig &first = *d->configs[0];
    if (first.audioObjectType != 22) {
        release_instance(d);
        return KQ_BSAC_ERR_OBJECT_TYPE;
    }
    const int32_t channels = kqbsac::stream_channel_count(first);
    if (!first_stream_supported(first, channels)) {
        release_instance(d);
        return KQ_BSAC_ERR_CONFIG;
    }
    d->stream_count = count;
    d->channels = channels;
    *handle_out = d;
    return KQ_BSAC_OK;
}

extern "C" KQ_BSAC_API int32_t KQ_BSAC_decoder_close(KQ_BSAC_Handle handle) {
    if (!handle) return KQ_BSAC_ERR_ARG;
    release_instance(handle);
    return KQ_BSAC_OK;
}

// The record that KQ_BSAC_INFO_CONFIG copies is the parsed configuration
// itself.
static_assert(kqbsac::kStreamConfigSize == KQ_BSAC_CONFIG_RECORD_SIZE);

extern "C" KQ_BSAC_API int32_t KQ_BSAC_decoder_get_info(KQ_BSAC_Handle handle, void *out,
                                                        int32_t info_id) {
    if (!handle || !out) return KQ_BSAC_ERR_ARG;
    if (info_id == KQ_BSAC_INFO_STREAM) {
        KQ_BSAC_StreamInfo info;
        info.object_type = 22;
        info.sampling_rate = handle->configs[0]->samplingFrequency;
        info.channels = handle->channels;
        info.bits_per_sample = 16;
        std::memcpy(out, &info, sizeof info);
        return KQ_BSAC_OK;
    }
    if (info_id == KQ_BSAC_INFO_CONFIG) {
        std::memcpy(out, handle->configs[0], kqbsac::kStreamConfigSize);
        return KQ_BSAC_OK;
    }
    return KQ_BSAC_ERR_ARG;
}
