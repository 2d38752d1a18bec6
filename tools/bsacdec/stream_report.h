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
    // What a decode leaves out: samples per channel dropped at the start
    // (an edit list's skip, a CodecDelay) and at the end (a packet's end
    // padding), and the edit's length (-1: none), as the decode applies them.
    uint64_t skip_start = 0, skip_end = 0;
    int64_t length_limit = -1;
};

// Adds one access unit: counts its frames and bytes and notes its frames'
// top_layer.
void report_add_unit(StreamReport &r, const uint8_t *data, size_t size);

// The coded duration: every frame's 1024 samples.
double report_duration_seconds(const StreamReport &r);
// The duration a decode writes: the coded one less what the edit (or the
// container's delay and padding) leaves out.
double report_played_seconds(const StreamReport &r);

std::string report_text(const StreamReport &r);
std::string report_json(const StreamReport &r);
// Several inputs: one row each under a heading line, or a JSON array.
std::string report_table(const std::vector<StreamReport> &reports);
std::string report_json_array(const std::vector<StreamReport> &reports);

// JSON string literal of s (quotes included), escaping what JSON requires.
// A JSON string; bytes that are not UTF-8 become U+FFFD.
std::string json_string(const std::string &s);

}  // namespace kqbsac::bsacdec
