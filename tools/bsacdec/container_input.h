// SPDX-License-Identifier: BSD-2-Clause
// Container input through libavformat: MP4/M4A/3GP/MOV, Matroska, MPEG-TS
// and whatever else the installed libavformat reads. Opens the file, picks
// the ER BSAC stream (stream_select.h) and hands out its packets, each one
// access unit. libavformat is loaded by the first open (libav.h); built
// without it, or where it cannot be loaded, opening reports that container
// support is missing and how to get it.
#pragma once

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "common/host_loop.h"

namespace kqbsac::bsacdec {

// True when this program was built with libavformat.
bool container_support_built();

enum class ContainerStatus {
    ok,
    no_support,      // built without libavformat, or it cannot be loaded
    cannot_open,     // not readable as a container
    no_bsac_stream,  // readable, but no (or not the named) ER BSAC stream
    no_such_stream,  // the named stream does not exist
};

inline constexpr int64_t kNoTime = INT64_MIN;

struct ContainerInfo {
    std::string format;  // the demuxer's name, e.g. "mov,mp4,m4a,3gp,3g2,mj2"
    int stream = -1;     // index of the chosen stream
    int stream_count = 0;
    std::vector<uint8_t> asc;      // its AudioSpecificConfig
    double duration_seconds = -1;  // -1 when the container does not say
    int64_t packet_count = -1;     // access units the container announces, -1 unknown
    // The stream's time base (seconds per tick) and its duration in ticks:
    // with an edit list, the edit's length. kNoTime when it does not say;
    // then duration_seconds may still come from the whole file's duration.
    int64_t time_base_num = 0, time_base_den = 1;
    int64_t duration_ticks = kNoTime;
    // The encoder's delay the container declares apart from its edit
    // (Matroska's CodecDelay): samples before the stream's time 0, dropped
    // from the start of the output. 0 when it declares none.
    int64_t initial_padding = 0;
};

struct ContainerInput;  // opaque

struct ContainerPacket {
    const uint8_t *data = nullptr;  // valid until the next read or close
    size_t size = 0;
    int64_t pts = kNoTime;  // presentation time in the stream's time base
    // How long the packet plays in the stream's time base (an MP4 sample's
    // duration); 0 when the container does not say (Matroska blocks
    // without a duration, transport streams).
    int64_t duration = 0;
    // Samples to drop at the start and the end of this packet's output, as
    // the demuxer says (from an edit list); 0 when it says nothing.
    uint32_t skip_start = 0, skip_end = 0;
    bool new_line = false;     // a new time line starts here (no gap before it)
    uint32_t lost_before = 0;  // units of the stream lost just before it (a TS says)
};

// A reader's verdict on a damaged input, given once after every access
// unit that could be read (error says what).
inline constexpr int kInputDamaged = -2;

// Container time to samples at the stream's rate, to the nearest sample.
// Times beyond any stream's length (damaged stamps) stay in range.
inline int64_t ticks_to_samples(int64_t ticks, const ContainerInfo &ci, int rate) {
    const __int128 n = static_cast<__int128>(ticks) * ci.time_base_num * rate;
    const __int128 d = ci.time_base_den > 0 ? ci.time_base_den : 1;
    const __int128 s = n >= 0 ? (n + d / 2) / d : -((-n + d / 2) / d);
    const __int128 limit = INT64_MAX / 4;
    return static_cast<int64_t>(s > limit ? limit : s < -limit ? -limit : s);
}

// The frames of time a packet is given: its container's duration (for a
// packet without one, as Matroska from bsacenc has, until the next
// packet's time stamp, next_pts; kNoTime when not known), no more than the
// frames the library walks in it, or those where the container says
// nothing. (A unit that decodes more frames than that still gives them all.)
// Any packet form with data, size, pts and duration.
template <class Packet>
int unit_frames(const Packet &unit, int64_t next_pts, const ContainerInfo &ci, int rate) {
    const int walked = kq_unit_walk(unit.data, unit.size);
    if (walked == 0) return 1;  // an empty unit takes one slot
    int64_t duration = unit.duration;
    if (duration == 0 && unit.pts != kNoTime && next_pts != kNoTime && next_pts > unit.pts)
        duration = next_pts - unit.pts;
    const int said =
        duration > 0 ? kq_frames_of_samples(ticks_to_samples(duration, ci, rate), rate) : 0;
    return said > 0 && said < walked ? said : walked;
}

// wanted_stream < 0: the first ER BSAC audio stream. On failure error says
// why, in words for the user.
ContainerStatus container_open(ContainerInput *&input, const std::string &path, int wanted_stream,
                               ContainerInfo &info, std::string &error);
// 1: a packet of the chosen stream; 0: the end; -1: a read error (error
// set); kInputDamaged: packets were flagged as corrupt.
int container_read(ContainerInput *input, ContainerPacket &packet, std::string &error);
void container_close(ContainerInput *input);

}  // namespace kqbsac::bsacdec
