// SPDX-License-Identifier: BSD-2-Clause
// Driving the decoder library over access units.
#include "bsacdec/decode_session.h"

#include <climits>

namespace kqbsac::bsacdec {
namespace {

void count_bad(FrameStats &st, uint64_t n, int32_t code, uint64_t first_index) {
    if (n == 0) return;
    // The test has to come before the add: once st.bad grows, frames_lost is no longer 0 and the
    // index of the first loss would never be recorded.
    if (frames_lost(st) == 0) st.first_bad = first_index;
    st.bad += n;
    // A code outside 0 to 15 goes into slot 0, so the array is not overrun and its slots still add
    // up to st.bad.
    const size_t slot = code >= 0 && code < 16 ? static_cast<size_t>(code) : 0;
    st.bad_by_code[slot] += n;
}

}  // namespace

int32_t session_open(DecodeSession &s, const uint8_t *asc, size_t asc_size, int target_rate) {
    // This overwrites the handle without closing it, so a session that is still open must go
    // through session_close first.
    s = DecodeSession{};
    if (asc == nullptr || asc_size == 0 || asc_size > INT32_MAX) return KQ_BSAC_ERR_CONFIG;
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
    // Either call above can fail with the decoder already open, so it is closed here; rc keeps the
    // code of the one that failed.
    if (rc != KQ_BSAC_OK) {
        session_close(s);
        return rc;
    }
    kq_host_init(&s.host, s.handle, s.info.channels);
    return KQ_BSAC_OK;
}

namespace {

// Carries the writer and the frame size through the host loop's void pointer. It only points at
// the caller's writer and lives on the stack, so it is good for the duration of one call.
struct FrameSink {
    const PcmWriter *write;
    size_t frame_bytes;
};

int write_frame(void *context, const int16_t *frame) {
    const FrameSink &sink = *static_cast<const FrameSink *>(context);
    // The library's samples are 16-bit in native order; so are the sink's.
    return (*sink.write)(reinterpret_cast<const uint8_t *>(frame), sink.frame_bytes) ? 1 : 0;
}

}  // namespace

bool session_decode_unit(DecodeSession &s, const uint8_t *data, size_t size, int frames,
                         const PcmWriter &write) {
    FrameStats &st = s.stats;
    ++st.units;
    FrameSink sink{&write, kq_host_frame_bytes(&s.host)};
    kq_unit_result r;
    kq_host_unit(&s.host, data, size, frames, write_frame, &sink, &r);
    // Taken before st.frames grows, since a unit's decoded frames come first in it: with 10 slots
    // so far and 2 frames decoded, the first lost slot has index 12.
    const uint64_t first_lost = st.frames + static_cast<uint64_t>(r.decoded);
    st.frames += static_cast<uint64_t>(r.frames);
    st.decoded += static_cast<uint64_t>(r.decoded);
    count_bad(st, static_cast<uint64_t>(r.refused), r.code, first_lost);
    if (r.surplus > 0) {
        // st.units already includes this unit, hence the minus 1 for a 0-based index.
        if (st.surplus == 0) st.first_surplus_unit = st.units - 1;
        st.surplus += static_cast<uint64_t>(r.surplus);
    }
    if (r.missing > 0) {
        // When the unit also had refused frames, count_bad has just recorded an earlier slot and
        // this is skipped.
        if (frames_lost(st) == 0) st.first_bad = first_lost + static_cast<uint64_t>(r.refused);
        st.missing += static_cast<uint64_t>(r.missing);
    }
    return r.write_failed == 0;
}

bool session_conceal(DecodeSession &s, uint64_t count, const PcmWriter &write) {
    FrameSink sink{&write, kq_host_frame_bytes(&s.host)};
    // One slot per call, stopping at the first failed write; s.stats is not touched.
    for (; count > 0; --count)
        if (!kq_host_conceal(&s.host, 1, write_frame, &sink)) return false;
    return true;
}

void session_close(DecodeSession &s) {
    if (s.handle != nullptr) KQ_BSAC_decoder_close(s.handle);
    // Clearing the handle makes a second close do nothing; the statistics stay readable for the
    // report.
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
    // The first cause printed follows a semicolon and later ones a comma, whichever kind comes
    // first.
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
