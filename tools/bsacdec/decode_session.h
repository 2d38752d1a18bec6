// SPDX-License-Identifier: BSD-2-Clause
// One decoder library instance driven over a sequence of access units: opens
// it with the stream's AudioSpecificConfig and the chosen rate, feeds each
// access unit, collects the PCM (calling again while the library says it has
// more output) and counts the frames that produced none.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/decode_unit.h"
#include "kqbsac.h"

namespace kqbsac::bsacdec {

inline constexpr int kFrameSamples = 1024;  // per channel
// The library stages at most this much per call.
inline constexpr size_t kMaxAccessUnit = KQ_MAX_ACCESS_UNIT;
// Room for 16 stereo frames: an access unit of usual frames fits at once,
// so calling again for more output is the exception, though it is handled.
inline constexpr size_t kSessionOutputBytes = 16 * 4 * kFrameSamples;

struct FrameStats {
    uint64_t units = 0;    // access units seen, empty ones included
    uint64_t frames = 0;   // frame slots of the time line: frames held, empty and missing units
    uint64_t decoded = 0;  // frames that produced PCM
    uint64_t bad = 0;      // frames that did not
    uint64_t empty = 0;    // access units without a byte (a frame slot each)
    uint64_t missing = 0;  // frame slots the packets' timestamps skip
    // 0-based index of the first frame of the first access unit that lost
    // frames: the bad frame itself when units hold one frame each (the
    // library does not say which frame of a longer unit failed).
    uint64_t first_bad = 0;
    uint64_t bad_by_code[16] = {};  // bad frames by the library's result code
};

// Frame slots without decoded PCM: bad frames, empty units, missing frames.
inline uint64_t frames_lost(const FrameStats &st) { return st.bad + st.empty + st.missing; }

struct DecodeSession {
    KQ_BSAC_Handle handle = nullptr;
    KQ_BSAC_StreamInfo info{};
    std::vector<uint8_t> output;  // PCM buffer handed to the library
    FrameStats stats;
};

// Bytes of one decoded frame (1024 sample frames of 2 or 4 bytes).
inline size_t frame_pcm_bytes(const KQ_BSAC_StreamInfo &info) {
    return static_cast<size_t>(kFrameSamples) * (info.channels == 1 ? 2 : 4);
}

// Opens the library's decoder; target_rate 0 decodes every layer, 16 to 64
// limits decoding to the layers up to that rate per channel. Returns the
// library's result code (of open, get_info or set_config); on failure the
// session holds no instance. output_bytes is the size of the PCM buffer
// handed to the library on each call.
int32_t session_open(DecodeSession &s, const uint8_t *asc, size_t asc_size, int target_rate,
                     size_t output_bytes = kSessionOutputBytes);

using PcmWriter = std::function<bool(const uint8_t *data, size_t size)>;

// Decodes one access unit and passes its PCM to write. Frames of the unit
// that produced no PCM are counted as bad, by the code the library gave (a
// frame that failed in the middle of a unit is dropped by the library
// without a code; it counts as KQ_BSAC_ERR_FRAME). Returns false only when
// write fails.
bool session_decode_unit(DecodeSession &s, const uint8_t *data, size_t size,
                         const PcmWriter &write);

void session_close(DecodeSession &s);

// An empty access unit, or `count` frames the timestamps skip, at the
// current end of the time line.
void count_empty_unit(FrameStats &stats);
void count_missing_frames(FrameStats &stats, uint64_t count);

// "3 of 431 frames could not be decoded and were left out (first: frame 18;
// 2 KQ_BSAC_ERR_FRAME, 1 KQ_BSAC_ERR_INCOMPLETE)", or "... were concealed";
// empty and missing units are listed too. Empty when none were lost.
std::string bad_frame_report(const FrameStats &stats, bool concealed = false);

}  // namespace kqbsac::bsacdec
