// SPDX-License-Identifier: BSD-2-Clause
// bsacdec's container input (container_input.h) for the page, where no
// libavformat exists: the file is read whole and indexed by the page's own
// MP4 and Matroska readers, which report what libavformat would, and its
// access units are handed out in order.
#include <cstdio>

#include "bsacdec/container_input.h"
#include "web/module/media_index.h"

namespace kqbsac::bsacdec {

struct ContainerInput {
    std::vector<uint8_t> file;
    web::MediaIndex index;
    size_t next = 0;
};

bool container_support_built() { return true; }

ContainerStatus container_open(ContainerInput *&input, const std::string &path, int,
                               ContainerInfo &info, std::string &error) {
    input = nullptr;
    info = ContainerInfo{};
    auto *in = new ContainerInput;
    if (!web::read_file(path, in->file, error)) {
        delete in;
        return ContainerStatus::cannot_open;
    }
    web::ParseResult r = web::parse_mp4(in->file.data(), in->file.size(), in->index);
    if (r.code == 0) r = web::parse_matroska(in->file.data(), in->file.size(), in->index);
    if (r.code != 1) {
        error = r.code == 0
                    ? "neither an MP4 or M4A file, nor Matroska, nor an MPEG transport stream"
                    : r.error;
        delete in;
        return r.code == 0 ? ContainerStatus::cannot_open : r.status;
    }
    info = in->index.info;
    input = in;
    return ContainerStatus::ok;
}

int container_read(ContainerInput *input, ContainerPacket &packet, std::string &) {
    if (input->next >= input->index.units.size()) return 0;
    const web::IndexedUnit &u = input->index.units[input->next++];
    packet.data = input->file.data() + u.offset;
    packet.size = u.size;
    packet.pts = u.pts;
    packet.duration = u.duration;
    packet.skip_start = u.skip_start;
    packet.skip_end = u.skip_end;
    return 1;
}

void container_close(ContainerInput *input) { delete input; }

}  // namespace kqbsac::bsacdec
