// SPDX-License-Identifier: BSD-2-Clause
// One decoder library instance driven over a sequence of access units: opens
// it with the stream's AudioSpecificConfig and the chosen rate, passes each
// access unit through the host loop of the player plugins
// (common/host_loop.h: the unit's time, the library drained, lost frames
// concealed) and counts the frames that produced no PCM.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/host_loop.h"
#include "kqbsac.h"

namespace kqbsac::bsacdec {

inline constexpr int kFrameSamples = KQ_BSAC_FRAME_SAMPLES;  // per channel
// The library stages at most this much per call.
inline constexpr size_t kMaxAccessUnit = KQ_BSAC_MAX_CALL_BYTES;

struct FrameStats {
    uint64_t units = 0;    // access units seen, empty ones included
    uint64_t frames = 0;   // frame slots of the output: frames held, empty and missing units
    uint64_t decoded = 0;  // frames that produced PCM
    uint64_t bad = 0;      // frames that did not
    uint64_t empty = 0;    // access units without a byte (a frame slot each)
    uint64_t missing = 0;  // frame slots the packets' timestamps skip
    // 0-based index of the first frame slot without decoded PCM (in a unit
    // of several frames, the first concealed one: the library does not say
    // which frame failed, and the decoded ones come first).
    uint64_t first_bad = 0;
    uint64_t bad_by_code[16] = {};  // bad frames by the library's result code
    // Frames decoded beyond their unit's time (the container's duration),
    // delivered all the same (frames counts them), and the 0-based index of
    // the first unit that had any.
    uint64_t surplus = 0;
    uint64_t first_surplus_unit = 0;
};

// Frame slots without decoded PCM: bad frames, empty units, missing frames.
inline uint64_t frames_lost(const FrameStats &st) { return st.bad + st.empty + st.missing; }

struct DecodeSession {
    KQ_BSAC_Handle handle = nullptr;
    KQ_BSAC_StreamInfo info{};
    kq_host host{};  // host.conceal: lost frames are concealed (else left out)
    FrameStats stats;
};

// Bytes of one decoded frame (1024 sample frames of 2 or 4 bytes).
inline size_t frame_pcm_bytes(const KQ_BSAC_StreamInfo &info) {
    return static_cast<size_t>(kFrameSamples) * (info.channels == 1 ? 2 : 4);
}

// Opens the library's decoder; target_rate 0 decodes every layer, 16 to 64
// limits decoding to the layers up to that rate per channel. Returns the
// library's result code (of open, get_info or set_config); on failure the
// session holds no instance.
int32_t session_open(DecodeSession &s, const uint8_t *asc, size_t asc_size, int target_rate);

using PcmWriter = std::function<bool(const uint8_t *data, size_t size)>;

// Decodes one access unit of `frames` frames of time (0: as many as it
// holds) and passes its PCM, concealment included, to write. Frames of the
// unit that produced no PCM are counted as bad, by the code the library
// gave (a frame that failed in the middle of a unit is dropped by the
// library without a code; it counts as KQ_BSAC_ERR_FRAME); time the unit
// does not fill counts as missing. Returns false only when write fails.
bool session_decode_unit(DecodeSession &s, const uint8_t *data, size_t size, int frames,
                         const PcmWriter &write);

// Conceals `count` frame slots that have no access unit (an empty one, or
// frames the time stamps skip, already counted), or with concealment off
// leaves them out. Returns false only when write fails.
bool session_conceal(DecodeSession &s, uint64_t count, const PcmWriter &write);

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
