// SPDX-License-Identifier: BSD-2-Clause
// The page's player (see player.h). The loop over access units follows
// bsacdec's: frame slots the timestamps skip (up to 30 seconds) are
// concealed, a unit lasts its container's duration or the frames it holds,
// its refused frames are concealed in place, an empty unit fills one slot,
// the first unit's start skip and the stream's duration trim the output of
// a container, and a unit's end padding ends it. Unlike bsacdec it does not
// read ahead to time a unit its container gives no duration.
#include "web/module/player.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "bsacdec/asc.h"
#include "bsacdec/hex.h"
#include "bsacdec/raw_stream.h"
#include "bsacdec/stream_report.h"
#include "common/decode_unit.h"
#include "common/host_loop.h"
#include "web/module/media_index.h"

namespace kqbsac::web {
namespace {

using bsacdec::kFrameSamples;
using bsacdec::kNoTime;

constexpr int kMaxGapSeconds = 30;  // a longer jump is a new time base, not lost frames

// An access unit, as the containers hand it out (a raw stream's has no
// timing).
using Unit = bsacdec::ContainerPacket;

// Exit-status-like reasons for the page.
enum : int { kOk = 0, kCannotRead = 2, kNotBsac = 3, kConfigRefused = 4 };

using bsacdec::ticks_to_samples;

// The frames of time a unit takes (the web player looks no further ahead).
int unit_frames(const Unit &unit, const bsacdec::ContainerInfo &ci, int rate) {
    return bsacdec::unit_frames(unit, kNoTime, ci, rate);
}

bool is_container(const Player &p) { return !p.raw; }

void close_reader(Player &p) {
    bsacdec::container_close(p.container);
    p.container = nullptr;
    bsacdec::ts_close(p.ts);
    p.ts = nullptr;
    p.raw_offset = 0;
}

// Opens the input's reader (again); false with p.status and p.error set.
bool open_reader(Player &p) {
    close_reader(p);
    if (p.raw) return true;
    bsacdec::ContainerStatus opened;
    std::string error;
    if (!bsacdec::ts_open(p.ts, p.path, -1, p.info, opened, error))
        opened = bsacdec::container_open(p.container, p.path, -1, p.info, error);
    switch (opened) {
        case bsacdec::ContainerStatus::ok:
            return true;
        case bsacdec::ContainerStatus::no_bsac_stream:
            p.status = kNotBsac;
            p.error = error;
            return false;
        default:
            p.status = kCannotRead;
            p.error = error + "; if it is a raw frame stream, give its configuration in hex";
            return false;
    }
}

// 1: a unit; 0: the end; -1: a read error; bsacdec::kTsDamaged: damage.
int next_unit(Player &p, Unit &u, std::string &error) {
    u = Unit{};
    if (p.raw) {
        const bsacdec::RawFrame f =
            bsacdec::next_raw_frame(p.raw_bytes.data(), p.raw_bytes.size(), p.raw_offset);
        if (f.kind == bsacdec::RawFrameKind::end) return 0;
        u.data = p.raw_bytes.data() + f.offset;
        // After a frame_length of 0 nothing can be framed: the rest is one
        // unit, cut where the decoder refuses a unit anyway.
        u.size = f.kind == bsacdec::RawFrameKind::zero
                     ? std::min<size_t>(f.size, bsacdec::kMaxAccessUnit + 1)
                     : f.size;
        // Bytes that are no frame end where the framing resumes.
        p.raw_offset =
            f.kind == bsacdec::RawFrameKind::frame || f.kind == bsacdec::RawFrameKind::lost
                ? f.offset + f.size
                : p.raw_bytes.size();
        return 1;
    }
    return p.ts != nullptr ? bsacdec::ts_read(p.ts, u, error)
                           : bsacdec::container_read(p.container, u, error);
}

bool open_session(Player &p) {
    bsacdec::session_close(p.session);
    const int32_t rc = bsacdec::session_open(p.session, p.asc.data(), p.asc.size(), p.target_rate);
    if (rc == KQ_BSAC_OK) return true;
    const int ot = bsacdec::asc_object_type(p.asc.data(), p.asc.size());
    if (rc == KQ_BSAC_ERR_OBJECT_TYPE) {
        p.status = kNotBsac;
        p.error = "not an ER BSAC stream: the configuration announces " +
                  std::string(bsacdec::object_type_name(ot)) + " (object type " +
                  std::to_string(ot) + ")";
    } else {
        p.status = kConfigRefused;
        p.error = std::string("the decoder refused the stream's configuration (") +
                  KQ_BSAC_result_name(rc) + ")";
    }
    return false;
}

// The time line and the loop's state for a run from the reader's start.
void start_run(Player &p, int64_t limit) {
    const int channels = p.session.info.channels == 1 ? 1 : 2;
    bsacdec::timeline_start(p.timeline, channels, [&p](const uint8_t *data, size_t size) {
        const auto *s = reinterpret_cast<const int16_t *>(data);
        p.pcm.insert(p.pcm.end(), s, s + size / 2);
        return true;
    });
    p.timeline.limit = limit;
    p.next_pts = kNoTime;
    p.ended = false;
    p.position = 0;
}

int64_t full_limit(const Player &p) {
    if (!is_container(p) || p.info.duration_ticks == kNoTime) return -1;
    return ticks_to_samples(p.info.duration_ticks, p.info, p.session.info.sampling_rate);
}

// A run from the input's start: trimmed to the container's length, after
// the lead-in its CodecDelay declares.
void start_from_the_start(Player &p) {
    start_run(p, full_limit(p));
    if (is_container(p)) p.timeline.drop = static_cast<uint64_t>(p.info.initial_padding);
    p.seek_base = 0;
}

// One access unit through the loop; false at the end of the input.
bool one_unit(Player &p, bool trim) {
    const int rate = p.session.info.sampling_rate;
    bsacdec::FrameStats &st = p.session.stats;
    bsacdec::Timeline &tl = p.timeline;
    const bsacdec::PcmWriter to_timeline = [&tl](const uint8_t *data, size_t size) {
        return bsacdec::timeline_pcm(tl, data, size);
    };
    Unit unit;
    std::string error;
    const int got = next_unit(p, unit, error);
    if (got != 1) {
        if (got < 0) p.input_damage = error;
        return false;
    }
    if (trim) tl.drop += unit.skip_start;
    if (is_container(p) && unit.pts != kNoTime) {
        const int64_t pts = ticks_to_samples(unit.pts, p.info, rate);
        if (p.next_pts != kNoTime && pts - p.next_pts >= kFrameSamples / 2 &&
            pts - p.next_pts <= static_cast<int64_t>(kMaxGapSeconds) * rate) {
            const uint64_t gap =
                static_cast<uint64_t>((pts - p.next_pts + kFrameSamples / 2) / kFrameSamples);
            bsacdec::count_missing_frames(st, gap);
            bsacdec::session_conceal(p.session, gap, to_timeline);
        }
        p.next_pts = pts;
    }
    const int frames = unit_frames(unit, p.info, rate);
    if (trim && unit.skip_end > 0) {
        const uint64_t end = tl.slots + static_cast<uint64_t>(frames) * kFrameSamples;
        tl.end_slot = std::min(tl.end_slot, end > unit.skip_end ? end - unit.skip_end : 0);
    }
    // The container's time the unit takes: not the frames it decodes
    // beyond it, which the time line keeps on top.
    const uint64_t slots_before = st.frames - st.surplus;
    if (unit.size == 0) {
        bsacdec::count_empty_unit(st);
        bsacdec::session_conceal(p.session, 1, to_timeline);
    } else {
        bsacdec::session_decode_unit(
            p.session, unit.data, unit.size, frames,
            bsacdec::timeline_unit_writer(tl, frames, trim && unit.skip_end > 0));
    }
    if (p.next_pts != kNoTime)
        p.next_pts += static_cast<int64_t>(st.frames - st.surplus - slots_before) * kFrameSamples;
    return true;
}

void survey(Player &p) {
    p.survey = Survey{};
    bsacdec::StreamReport r;
    Unit u;
    std::string error;
    while (next_unit(p, u, error) == 1) {
        if (u.size == 0) {
            ++r.frames;
            continue;
        }
        bsacdec::report_add_unit(r, u.data, u.size);
    }
    p.survey.frames = r.frames;
    p.survey.bytes = r.bytes;
    p.survey.top_layer = r.top_layer;
}

std::string number(double v, const char *format) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

}  // namespace

bool player_open(Player &p, const std::string &path, const std::string &hex) {
    player_close(p);
    p = Player{};
    p.path = path;
    if (!hex.empty()) {
        p.raw = true;
        std::string error;
        if (!bsacdec::parse_hex_bytes(hex, p.asc, error)) {
            p.status = kConfigRefused;
            p.error = "the configuration: " + error;
            return false;
        }
        if (!read_file(path, p.raw_bytes, error) || p.raw_bytes.empty()) {
            p.status = kCannotRead;
            p.error = p.raw_bytes.empty() && error.empty() ? "the raw stream is empty" : error;
            return false;
        }
        p.info.format = "raw";
    } else {
        if (!open_reader(p)) return false;
        p.asc = p.info.asc;
    }
    if (!open_session(p)) return false;
    survey(p);
    if (!open_reader(p)) return false;
    start_from_the_start(p);
    return true;
}

bool player_step(Player &p, uint64_t samples) {
    p.pcm.clear();
    const size_t channels = p.timeline.channels;
    while (!p.ended && p.pcm.size() / channels < samples)
        if (!one_unit(p, is_container(p))) p.ended = true;
    p.position += p.pcm.size() / channels;
    return !p.pcm.empty() || !p.ended;
}

bool player_set_rate(Player &p, int kbps) {
    p.target_rate = kbps;
    if (p.session.handle == nullptr) return false;
    const uint32_t r = kbps == 0 ? 64u : static_cast<uint32_t>(kbps);
    const KQ_BSAC_RateConfig rate{r, r};
    return KQ_BSAC_decoder_set_config(p.session.handle, &rate, KQ_BSAC_CONFIG_RATE) == KQ_BSAC_OK;
}

bool player_seek(Player &p, double seconds) {
    if (p.session.handle == nullptr) return false;
    const int rate = p.session.info.sampling_rate;
    const uint64_t target =
        seconds <= 0 ? 0 : static_cast<uint64_t>(seconds * rate / kFrameSamples);
    bsacdec::FrameStats kept = p.session.stats;
    if (!open_reader(p) || !open_session(p)) return false;
    p.session.stats = kept;
    if (target == 0) {
        start_from_the_start(p);
        return true;
    }
    // Read up to the unit before the target without decoding, then decode
    // that one for the overlap and drop its output.
    Unit u, previous;
    bool have_previous = false;
    uint64_t slot = 0;
    std::string error;
    while (slot < target) {
        if (next_unit(p, u, error) != 1) break;
        previous = u;
        have_previous = true;
        slot += u.size == 0 ? 1 : static_cast<uint64_t>(kq_unit_time(u.data, u.size, 0));
    }
    const int64_t limit = full_limit(p);
    start_run(p, limit >= 0
                     ? std::max<int64_t>(0, limit - static_cast<int64_t>(slot) * kFrameSamples)
                     : -1);
    if (have_previous && previous.size > 0) {
        bsacdec::FrameStats before = p.session.stats;
        bsacdec::session_decode_unit(p.session, previous.data, previous.size, 0,
                                     [](const uint8_t *, size_t) { return true; });
        p.session.stats = before;
    }
    p.seek_base = slot * kFrameSamples;
    return true;
}

std::string player_damage(const Player &p) {
    std::string line = bsacdec::bad_frame_report(p.session.stats, true);
    if (!p.input_damage.empty()) line += (line.empty() ? "" : "; ") + p.input_damage;
    return line;
}

std::string player_info_json(const Player &p) {
    const KQ_BSAC_StreamInfo &si = p.session.info;
    const double seconds = si.sampling_rate > 0 ? static_cast<double>(p.survey.frames) *
                                                      kFrameSamples / si.sampling_rate
                                                : 0;
    std::string j = "{";
    j += "\"container\": " + bsacdec::json_string(p.info.format);
    j += ", \"stream\": " + std::to_string(p.raw ? 0 : p.info.stream);
    j += ", \"streams\": " + std::to_string(p.raw ? 1 : p.info.stream_count);
    j += ", \"sampling_rate\": " + std::to_string(si.sampling_rate);
    j += ", \"channels\": " + std::to_string(si.channels);
    j += ", \"frames\": " + std::to_string(p.survey.frames);
    j += ", \"duration\": " + number(seconds, "%.6f");
    j += ", \"bit_rate\": " +
         number(seconds > 0 ? static_cast<double>(p.survey.bytes) * 8.0 / seconds : 0, "%.0f");
    j += ", \"top_layer\": " +
         (p.survey.top_layer >= 0 ? std::to_string(p.survey.top_layer) : std::string("null"));
    j += ", \"config\": " + bsacdec::json_string(bsacdec::to_hex(p.asc.data(), p.asc.size()));
    j += "}";
    return j;
}

void player_close(Player &p) {
    close_reader(p);
    bsacdec::session_close(p.session);
}

}  // namespace kqbsac::web
