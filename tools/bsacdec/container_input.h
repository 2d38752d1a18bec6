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

// wanted_stream < 0: the first ER BSAC audio stream. On failure error says
// why, in words for the user.
ContainerStatus container_open(ContainerInput *&input, const std::string &path, int wanted_stream,
                               ContainerInfo &info, std::string &error);
// 1: a packet of the chosen stream; 0: the end; -1: a read error (error
// set); kInputDamaged: packets were flagged as corrupt.
int container_read(ContainerInput *input, ContainerPacket &packet, std::string &error);
void container_close(ContainerInput *input);

}  // namespace kqbsac::bsacdec
