// SPDX-License-Identifier: BSD-2-Clause
// Command line of bsacdec.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bsacdec/pcm_sink.h"

namespace kqbsac::bsacdec {

struct Options {
    std::string input;                // path, or "-" for standard input
    std::vector<std::string> inputs;  // every input named (more than one: batch, -d)
    std::string output;               // empty: none given; "-": standard output
    int target_rate = 0;              // kbit/s per channel, 16 to 64; 0 = every layer
    bool info = false;                // print the stream parameters instead of decoding
    bool json = false;                // ... as JSON
    bool have_asc = false;            // raw frame stream with this configuration
    std::vector<uint8_t> asc;
    int stream = -1;  // container stream index; -1 = first ER BSAC one
    PcmFormat format = PcmFormat::wav;
    bool quiet = false;
    bool trim = true;     // honour the container's edit (start and length)
    bool conceal = true;  // fill lost frames instead of leaving them out
    int max_gap = 30;     // seconds: a longer gap in the time stamps is a new time line
    std::string out_dir;  // batch: OUTDIR/<name>.wav per input
    int jobs = 1;         // batch: files decoded at the same time
    bool help = false;
    bool version = false;
};

// Parses argv[1..]. false with error set for a command line that does not
// make sense (unknown option, missing or bad value, conflicting options).
// --asc-file is read here, so a missing file is an error of the command.
bool parse_options(int argc, const char *const *argv, Options &opts, std::string &error);

// The --help text.
const char *usage_text();

}  // namespace kqbsac::bsacdec
