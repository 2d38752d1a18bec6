// SPDX-License-Identifier: BSD-2-Clause
// What the page's two container readers share: reading a whole file, and
// choosing the stream as bsacdec does.
#include <cstdio>

#include "web/module/media_index.h"

namespace kqbsac::web {

// Appends blocks of up to 65536 bytes until fread returns 0, so the length need not be known
// first: 70000 bytes arrive as 65536 and 4464.
bool read_file(const std::string &path, std::vector<uint8_t> &out, std::string &error) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        error = "cannot open the file";
        return false;
    }
    // Cleared only after the open succeeds, so a failed open leaves the caller's bytes as they
    // were.
    out.clear();
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return true;
}

bool choose_stream(const std::vector<bsacdec::StreamCandidate> &candidates, MediaIndex &index,
                   ParseResult &r) {
    const bsacdec::StreamSelection sel = bsacdec::select_bsac_stream(candidates, -1);
    if (sel.status != bsacdec::SelectStatus::ok) {
        // Both parsers return r unchanged on false, so it must be complete here.
        r.code = -1;
        r.status = bsacdec::ContainerStatus::no_bsac_stream;
        r.error = sel.problem;
        return false;
    }
    // An index into candidates; the parsers use it on their track lists, which must keep the same
    // order.
    index.info.stream = sel.index;
    index.info.stream_count = static_cast<int>(candidates.size());
    index.info.asc = candidates[static_cast<size_t>(sel.index)].config;
    return true;
}

}  // namespace kqbsac::web
