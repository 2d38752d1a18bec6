// SPDX-License-Identifier: BSD-2-Clause
// The decoder instance behind a KQ_BSAC_Handle: the parsed configuration of
// every stream, the intake state between calls and the decoding state of the
// stream. One plain record, created by open and released by close, that
// owns every buffer it points to.
#pragma once

#include <cstdint>

#include "bitstream/bit_reader.h"
#include "bitstream/bit_writer.h"
#include "common/status.h"
#include "config/stream_config.h"
#include "frame/decoder_state.h"
#include "kqbsac.h"

namespace kqbsac {
inline constexpr int kMaxStreams = 50;
inline constexpr int32_t kStagingInitialBytes = 2048;                // grows on demand, exactly
inline constexpr int32_t kStagingMaxBytes = KQ_BSAC_MAX_CALL_BYTES;  // staged bytes of one call
inline constexpr int32_t kMaxFrameBytes = KQ_BSAC_MAX_FRAME_BYTES;
static_assert(kFrameLen == KQ_BSAC_FRAME_SAMPLES, "the frame the decoder makes is the header's");
}  // namespace kqbsac

struct KQ_BSAC_Decoder {
    kqbsac::StreamConfig *configs[kqbsac::kMaxStreams] = {};  // one per stream, unused slots null
    int32_t channels = 0;                                     // 1 or 2
    int32_t stream_count = 0;
    int32_t initialized = 0;  // the decoding state is set up

    // Intake. The staging writer owns the staging allocation (staging.buf,
    // null until the set-up); each staged frame is read through frame_reader.
    kqbsac::BitWriter staging;
    kqbsac::BitReader frame_reader;
    int32_t frames_pending = 0;  // staged frames remain from an earlier call
    const uint8_t *pending_frame = nullptr;
    int32_t pending_len = 0;  // staged bytes left from pending_frame
    int32_t pcm_pending = 0;  // the current frame's PCM was only partly delivered
    int32_t pcm_resume = 0;   // samples per channel of it already delivered

    kqbsac::DecoderState state;
};

namespace kqbsac {

// Lazy set-up of the decoding state (staging buffer, PCM and overlap
// buffers, tables, stream constants, kernels); kOk at once when it is set
// up. kOutOfMemory (the staging allocation failed) or kSetupFailed (the
// rest of the set-up failed). A failed attempt keeps what it allocated;
// the next attempt reuses it.
Status ensure_initialized(KQ_BSAC_Decoder *d);

// Derives the per-stream state from the first stream's configuration.
// With buffers_exist (reset) nothing is allocated and the buffers are
// cleared instead. Returns kOk, or kOutOfMemory when an allocation failed.
Status init_stream_state(KQ_BSAC_Decoder *d, bool buffers_exist);

// Copies every stream's chunk, in stream order, into the staging buffer.
// kOk, kBadArgument (a negative length), kNoInput (no chunk offers
// unconsumed data), kInputTooLarge (more than 8192 bytes), kOutOfMemory or
// kMissingData (a chunk with a length but no data).
Status stage_input(KQ_BSAC_Decoder *d, KQ_BSAC_InputDescriptor *inputs);

}  // namespace kqbsac
