// SPDX-License-Identifier: BSD-2-Clause
// Driving the decoder library over access units.
#include "bsacdec/decode_session.h"

#include <climits>

#include "bsacdec/raw_stream.h"

namespace kqbsac::bsacdec {
namespace {

void count_bad(FrameStats &st, uint64_t n, int32_t code, uint64_t first_index) {
    if (n == 0) return;
    if (frames_lost(st) == 0) st.first_bad = first_index;
    st.bad += n;
    const size_t slot = code >= 0 && code < 16 ? static_cast<size_t>(code) : 0;
    st.bad_by_code[slot] += n;
}

}  // namespace

int32_t session_open(DecodeSession &s, const uint8_t *asc, size_t asc_size, int target_rate,
                     size_t output_bytes) {
    s = DecodeSession{};
    if (asc == nullptr || asc_size == 0 || asc_size > INT32_MAX) return KQ_BSAC_ERR_CONFIG;
    if (output_bytes == 0 || output_bytes > INT32_MAX) return KQ_BSAC_ERR_ARG;
    KQ_BSAC_ConfigDescriptor cfg{asc, static_cast<int32_t>(asc_size), 0};
    int32_t rc = KQ_BSAC_decoder_open(&s.handle, &cfg, 1);
    if (rc != KQ_BSAC_OK) {
        s.handle = nullptr;
        return rc;
    }
    rc = KQ_BSAC_decoder_get_info(s.handle, &s.info, KQ_BSAC_INFO_STREAM);
    if (rc == KQ_BSAC_OK && target_rate != 0) {
        const KQ_BSAC_RateConfig rate{static_cast<uint32_t>(target_rate),
                                      static_cast<uint32_t>(target_rate)};
        rc = KQ_BSAC_decoder_set_config(s.handle, &rate, KQ_BSAC_CONFIG_RATE);
    }
    if (rc != KQ_BSAC_OK) {
        session_close(s);
        return rc;
    }
    s.output.resize(output_bytes);
    return KQ_BSAC_OK;
}

bool session_decode_unit(DecodeSession &s, const uint8_t *data, size_t size,
                         const PcmWriter &write) {
    FrameStats &st = s.stats;
    ++st.units;
    const uint64_t frames = scan_raw_stream(data, size).frames;
    if (frames == 0) return true;  // an empty unit carries nothing to decode
    const uint64_t first_index = st.frames;
    st.frames += frames;

    if (size > kMaxAccessUnit) {
        // The library refuses to stage it (KQ_BSAC_ERR_MEMORY); say so
        // without making it copy a unit of any size first.
        count_bad(st, frames, KQ_BSAC_ERR_MEMORY, first_index);
        return true;
    }

    KQ_BSAC_InputDescriptor in{0, data, static_cast<int32_t>(size), 0};
    uint64_t produced = 0;
    int32_t failure = KQ_BSAC_OK;
    bool first_call = true;
    for (;;) {
        KQ_BSAC_OutputDescriptor out{s.output.data(), static_cast<int32_t>(s.output.size()), 0};
        const int32_t rc = KQ_BSAC_decoder_dec(s.handle, &in, &out);
        if (out.written > 0) {
            if (!write(s.output.data(), static_cast<size_t>(out.written))) return false;
            produced += static_cast<uint64_t>(out.written);
        }
        if (rc == KQ_BSAC_MORE_OUTPUT && out.written > 0) {
            first_call = false;
            continue;
        }
        // A call that only finishes delivering the unit's last frame finds
        // the unit already staged: "no new input" then just means done.
        if (rc == KQ_BSAC_ERR_ARG && !first_call) break;
        if (rc != KQ_BSAC_OK) failure = rc == KQ_BSAC_MORE_OUTPUT ? KQ_BSAC_ERR_OUTPUT_SPACE : rc;
        break;
    }
    const uint64_t decoded = produced / frame_pcm_bytes(s.info);
    st.decoded += decoded;
    if (decoded < frames)
        count_bad(st, frames - decoded, failure != KQ_BSAC_OK ? failure : KQ_BSAC_ERR_FRAME,
                  first_index);
    return true;
}

void session_close(DecodeSession &s) {
    if (s.handle != nullptr) KQ_BSAC_decoder_close(s.handle);
    s.handle = nullptr;
}

void count_empty_unit(FrameStats &st) {
    ++st.units;
    if (frames_lost(st) == 0) st.first_bad = st.frames;
    ++st.frames;
    ++st.empty;
}

void count_missing_frames(FrameStats &st, uint64_t count) {
    if (count == 0) return;
    if (frames_lost(st) == 0) st.first_bad = st.frames;
    st.frames += count;
    st.missing += count;
}

std::string bad_frame_report(const FrameStats &st, bool concealed) {
    const uint64_t lost = frames_lost(st);
    if (lost == 0) return {};
    std::string r = std::to_string(lost) + " of " + std::to_string(st.frames) +
                    (st.frames == 1 ? " frame" : " frames") + " could not be decoded and " +
                    (lost == 1 ? "was " : "were ") + (concealed ? "concealed" : "left out") +
                    " (first: frame " + std::to_string(st.first_bad + 1);
    const char *separator = "; ";
    for (int32_t code = 0; code < 16; ++code) {
        if (st.bad_by_code[code] == 0) continue;
        r += separator + std::to_string(st.bad_by_code[code]) + " " + KQ_BSAC_result_name(code);
        separator = ", ";
    }
    if (st.empty > 0) {
        r += separator + std::to_string(st.empty) +
             (st.empty == 1 ? " empty access unit" : " empty access units");
        separator = ", ";
    }
    if (st.missing > 0)
        r += separator + std::to_string(st.missing) + " missing from the timestamps";
    return r + ")";
}

}  // namespace kqbsac::bsacdec
