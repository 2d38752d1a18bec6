// SPDX-License-Identifier: BSD-2-Clause
// Fuzz target: bytes as an MP4 or Matroska file for the web page's
// container readers, which parse whatever file a visitor drops on the
// page. A file either reader accepts must index access units that lie
// inside it.
#include <cstddef>
#include <cstdint>

#include "web/module/media_index.h"

using namespace kqbsac::web;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    for (ParseResult (*parse)(const uint8_t *, size_t, MediaIndex &) :
         {parse_mp4, parse_matroska}) {
        MediaIndex index;
        const ParseResult r = parse(data, size, index);
        if (r.code != 1) continue;
        for (const IndexedUnit &u : index.units)
            if (u.offset > size || u.size > size - u.offset) __builtin_trap();
        if (index.info.asc.empty() || index.info.time_base_den <= 0) __builtin_trap();
    }
    return 0;
}
