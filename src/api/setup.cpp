// SPDX-License-Identifier: BSD-2-Clause
// Decoding-state set-up on first use, rate control and reset. The set-up
// allocates the staging buffer and the per-channel PCM and overlap buffers
// once; reset rebuilds the per-stream state in those same buffers, so that
// the next frame decodes as the first frame of a fresh stream.
#include <cstring>
#include <new>

#include "api/instance.h"
#include "api/status_codes.h"
#include "bsac/layer_layout.h"
#include "common/alloc.h"
#include "common/cpu_level.h"
#include "kqbsac.h"
#include "tables/band_tables.h"

namespace kqbsac {

namespace {

// A zeroed buffer of n elements in *slot, reusing one that an earlier,
// failed set-up left there.
template <typename T>
bool ensure_zeroed(T **slot, int32_t n) {
    if (!*slot) *slot = static_cast<T *>(mem_alloc(sizeof(T) * static_cast<std::size_t>(n)));
    if (!*slot) return false;
    std::memset(*slot, 0, sizeof(T) * static_cast<std::size_t>(n));
    return true;
}

// Gives every per-frame member of the decoding state its initial value,
// keeping the buffers: nothing of an earlier frame survives a reset.
void clear_frame_state(DecoderState *s) {
    s->header = FrameHeader{};
    s->side = SideInfo{};
    for (TnsChannelData &t : s->tns) t = TnsChannelData{};
    std::memset(s->spectrum, 0, sizeof s->spectrum);
    // BsacState is large; construct it in place instead of through a
    // temporary. The segment buffer is the instance's and stays.
    const BitWriter segments = s->bsac.segments;
    new (&s->bsac) BsacState();
    s->bsac.segments = segments;
}

}  // namespace

Status init_stream_state(KQ_BSAC_Decoder *d, bool buffers_exist) {
    const StreamConfig &cfg = *d->configs[0];
    DecoderState &s = d->state;
    // frameLengthFlag 1 is refused by the configuration parser.
    const int32_t n = kFrameLen;
    const int32_t channels = stream_channel_count(cfg);
    if (channels < 1 || channels > 2) return Status::kSetupFailed;  // open refuses such streams
    reset_header_stream_state(&s.header, cfg.samplingFrequencyIndex, cfg.samplingFrequency,
                              channels, n);
    for (int ch = 0; ch < channels; ++ch) {
        if (buffers_exist)
            std::memset(s.pcm[ch], 0, sizeof(int16_t) * n);
        else if (!ensure_zeroed(&s.pcm[ch], n))
            return Status::kOutOfMemory;
    }
    s.target_rate = 0;  // a reset also cancels an earlier rate limit
    build_layer_budget(cfg.samplingFrequency, channels, n, s.bsac.layers);
    build_band_tables(cfg.samplingFrequency, n, &s.bands);
    for (int ch = 0; ch < channels; ++ch) {
        if (buffers_exist)
            std::memset(s.overlap[ch], 0, sizeof(int32_t) * n);
        else if (!ensure_zeroed(&s.overlap[ch], n))
            return Status::kOutOfMemory;
    }
    // sba_mode 1 frames re-assemble their segments here; opened once, so
    // that frames allocate nothing.
    if (!s.bsac.segments.buf && bit_writer_open(&s.bsac.segments, kSegmentBufferBytes) != 0)
        return Status::kOutOfMemory;
    s.frame_len = n;
    kernels_init(&s.kernels, detect_cpu_level());
    return Status::kOk;
}

Status ensure_initialized(KQ_BSAC_Decoder *d) {
    if (d->initialized) return Status::kOk;
    // A failed earlier attempt may have left the staging buffer: keep it.
    if (!d->staging.buf && bit_writer_open(&d->staging, kStagingInitialBytes) != 0)
        return Status::kOutOfMemory;
    bit_writer_reset(&d->staging, 0);
    // Whatever stops the rest of the set-up, the caller learns only that
    // it failed.
    if (init_stream_state(d, false) != Status::kOk) return Status::kSetupFailed;
    d->initialized = 1;
    return Status::kOk;
}

}  // namespace kqbsac

extern "C" KQ_BSAC_API int32_t KQ_BSAC_decoder_set_config(KQ_BSAC_Handle handle,
                                                          const KQ_BSAC_RateConfig *config,
                                                          int32_t config_id) {
    if (!handle || !config) return KQ_BSAC_ERR_ARG;
    if (config_id == KQ_BSAC_CONFIG_NONE) return KQ_BSAC_OK;
    if (config_id != KQ_BSAC_CONFIG_RATE) return KQ_BSAC_ERR_CONFIG_ID;
    const uint32_t limit = config->rate_limit;
    const uint32_t target = config->target_rate;
    // Validate before anything is set up or allocated.
    if (target == 0 || target > limit || target > 64 || target < 16) return KQ_BSAC_ERR_VALUE;
    const kqbsac::Status setup = kqbsac::ensure_initialized(handle);
    if (setup != kqbsac::Status::kOk) return kqbsac::public_code(setup);
    handle->state.target_rate = static_cast<int32_t>(target);
    return KQ_BSAC_OK;
}

extern "C" KQ_BSAC_API int32_t KQ_BSAC_decoder_reset(KQ_BSAC_Handle handle) {
    if (!handle) return KQ_BSAC_ERR_ARG;
    if (!handle->initialized) return KQ_BSAC_OK;
    kqbsac::clear_frame_state(&handle->state);
    // Allocates nothing, so it cannot fail.
    static_cast<void>(kqbsac::init_stream_state(handle, true));
    handle->pcm_pending = 0;
    handle->pcm_resume = 0;
    handle->frames_pending = 0;
    handle->pending_len = 0;
    handle->pending_frame = nullptr;
    kqbsac::bit_writer_reset(&handle->staging, 0);
    return KQ_BSAC_OK;
}
