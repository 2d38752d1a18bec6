// SPDX-License-Identifier: BSD-2-Clause
// What the page's container readers find in a file held in memory: the
// chosen stream's description, in the terms of bsacdec's container input
// (ContainerInfo), and every access unit of it in decoding order, with the
// timing and trimming that libavformat would report for the same file, so
// that the page's PCM equals bsacdec's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bsacdec/container_input.h"
#include "bsacdec/stream_select.h"

namespace kqbsac::web {

struct IndexedUnit {
    size_t offset = 0;  // in the file
    size_t size = 0;
    int64_t pts = bsacdec::kNoTime;  // in the stream's time base
    int64_t duration = 0;            // in the stream's time base; 0: not said
    uint32_t skip_start = 0, skip_end = 0;
};

struct MediaIndex {
    bsacdec::ContainerInfo info;
    std::vector<IndexedUnit> units;
};

// 1: parsed; 0: not this container; -1: this container, but unusable
// (error says why, in words for the user; status says which kind).
struct ParseResult {
    int code = 0;
    bsacdec::ContainerStatus status = bsacdec::ContainerStatus::cannot_open;
    std::string error;
};

// Picks the stream among the candidates like bsacdec does, and fills
// info.stream, stream_count and asc; false with r set when none fits.
bool choose_stream(const std::vector<bsacdec::StreamCandidate> &candidates, MediaIndex &index,
                   ParseResult &r);

// The whole file at path; false with error set when it cannot be read.
bool read_file(const std::string &path, std::vector<uint8_t> &out, std::string &error);

bool looks_like_mp4(const uint8_t *data, size_t size);
bool looks_like_matroska(const uint8_t *data, size_t size);

ParseResult parse_mp4(const uint8_t *data, size_t size, MediaIndex &index);
ParseResult parse_matroska(const uint8_t *data, size_t size, MediaIndex &index);

}  // namespace kqbsac::web
