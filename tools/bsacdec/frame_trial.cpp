// SPDX-License-Identifier: BSD-2-Clause
// Trial decoding of candidate frames (see frame_trial.h).
#include "bsacdec/frame_trial.h"

#include <climits>
#include <memory>

#include "kqbsac.h"

namespace kqbsac::bsacdec {
namespace {

struct Trial {
    KQ_BSAC_Handle decoder = nullptr;
    int channels = 0;
    ~Trial() {
        if (decoder != nullptr) KQ_BSAC_decoder_close(decoder);
    }
};

int bit_at(const RawSpan &f, size_t n) { return (f.data[n >> 3] >> (7 - (n & 7))) & 1; }

// What the header says that the frames of one stream share or chain by:
// header_length and sba_mode (the low five bits of the second byte, after
// frame_length's three), the reserved bit that opens general_header (after
// the bsac_header of 29 bits plus 23 per channel), and window_sequence.
struct Head {
    int kept = -1;  // header_length, sba_mode and the reserved bit; -1: too short a frame
    int window_sequence = 0;
};

Head head_of(const RawSpan &f, int channels) {
    const size_t reserved = 29 + 23 * static_cast<size_t>(channels);
    Head h;
    if (f.size * 8 <= reserved + 2) return h;
    h.kept = (f.data[1] & 0x1F) << 1 | bit_at(f, reserved);
    h.window_sequence = bit_at(f, reserved + 1) << 1 | bit_at(f, reserved + 2);
    return h;
}

// Whether a frame's window may follow the one before: the halves where the
// two overlap must be of one length (long, or a short window's slope), or
// the two frames would not add up to the signal. ONLY_LONG_SEQUENCE is
// long at both ends, LONG_START_SEQUENCE ends short, EIGHT_SHORT_SEQUENCE
// is short at both ends, LONG_STOP_SEQUENCE starts short.
bool windows_meet(int before, int after) {
    const bool ends_short = before == 1 || before == 2;
    const bool starts_short = after == 2 || after == 3;
    return ends_short == starts_short;
}

bool frames_of_stream(Trial &t, const RawSpan *frames, int count) {
    const Head first = head_of(frames[0], t.channels);
    if (first.kept < 0) return false;
    for (int i = 1, before = first.window_sequence; i < count; ++i) {
        const Head h = head_of(frames[i], t.channels);
        if (h.kept != first.kept || !windows_meet(before, h.window_sequence)) return false;
        before = h.window_sequence;
    }
    // One frame per call, so that the library's verdict is that frame's.
    KQ_BSAC_decoder_reset(t.decoder);
    uint8_t pcm[KQ_BSAC_FRAME_SAMPLES * 2 * 2];
    for (int i = 0; i < count; ++i) {
        KQ_BSAC_InputDescriptor in{0, frames[i].data, static_cast<int32_t>(frames[i].size), 0};
        KQ_BSAC_OutputDescriptor out{pcm, static_cast<int32_t>(sizeof pcm), 0};
        if (KQ_BSAC_decoder_dec(t.decoder, &in, &out) != KQ_BSAC_OK) return false;
    }
    return true;
}

}  // namespace

RawChainCheck frame_trial_check(const uint8_t *asc, size_t size) {
    if (asc == nullptr || size == 0 || size > INT32_MAX) return {};
    auto t = std::make_shared<Trial>();
    const KQ_BSAC_ConfigDescriptor cfg{asc, static_cast<int32_t>(size), 0};
    KQ_BSAC_StreamInfo info{};
    if (KQ_BSAC_decoder_open(&t->decoder, &cfg, 1) != KQ_BSAC_OK) {
        t->decoder = nullptr;
        return {};
    }
    if (KQ_BSAC_decoder_get_info(t->decoder, &info, KQ_BSAC_INFO_STREAM) != KQ_BSAC_OK) return {};
    t->channels = info.channels;
    return [t](const RawSpan *frames, int count) { return frames_of_stream(*t, frames, count); };
}

}  // namespace kqbsac::bsacdec
