// SPDX-License-Identifier: BSD-2-Clause
// The stream parameters that --info prints, as text for people or as JSON
// for programs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kqbsac.h"

namespace kqbsac::bsacdec {

struct StreamReport {
    std::string file;       // as given on the command line
    std::string container;  // demuxer name, or "raw"
    int stream = -1;        // container stream index, -1 for raw
    int stream_count = 0;
    KQ_BSAC_StreamInfo info{};  // as the decoder reports it
    std::vector<uint8_t> asc;
    uint64_t frames = 0;  // frames in the stream
    uint64_t bytes = 0;   // their bytes
    int top_layer = -1;   // highest top_layer of any frame, -1 when none was read
};

// Adds one access unit: counts its frames and bytes and notes its frames'
// top_layer.
void report_add_unit(StreamReport &r, const uint8_t *data, size_t size);

double report_duration_seconds(const StreamReport &r);

std::string report_text(const StreamReport &r);
std::string report_json(const StreamReport &r);

// JSON string literal of s (quotes included), escaping what JSON requires.
std::string json_string(const std::string &s);

}  // namespace kqbsac::bsacdec
