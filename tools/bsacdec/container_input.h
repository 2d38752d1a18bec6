// SPDX-License-Identifier: BSD-2-Clause
// Container input through libavformat: MP4/M4A/3GP/MOV, Matroska, MPEG-TS
// and whatever else the installed libavformat reads. Opens the file, picks
// the ER BSAC stream (stream_select.h) and hands out its packets, each one
// access unit. libavformat is loaded by the first open (libav.h); built
// without it, or where it cannot be loaded, opening reports that container
// support is missing and how to get it.
#pragma once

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

struct ContainerInfo {
    std::string format;  // the demuxer's name, e.g. "mov,mp4,m4a,3gp,3g2,mj2"
    int stream = -1;     // index of the chosen stream
    int stream_count = 0;
    std::vector<uint8_t> asc;      // its AudioSpecificConfig
    double duration_seconds = -1;  // -1 when the container does not say
    int64_t packet_count = -1;     // access units the container announces, -1 unknown
};

struct ContainerInput;  // opaque

struct ContainerPacket {
    const uint8_t *data = nullptr;  // valid until the next read or close
    size_t size = 0;
    double seconds = -1;  // presentation time, -1 when unknown
};

// wanted_stream < 0: the first ER BSAC audio stream. On failure error says
// why, in words for the user.
ContainerStatus container_open(ContainerInput *&input, const std::string &path, int wanted_stream,
                               ContainerInfo &info, std::string &error);
// 1: a packet of the chosen stream; 0: the end; -1: a read error (error set).
int container_read(ContainerInput *input, ContainerPacket &packet, std::string &error);
void container_close(ContainerInput *input);

}  // namespace kqbsac::bsacdec
