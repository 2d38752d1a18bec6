// SPDX-License-Identifier: BSD-2-Clause
// The exit statuses of bsacdec and bsacenc: one table for both tools, so a
// script reads either the same way. Each tool uses the rows that apply to
// it; --help and the man pages list each tool's rows, the README the table.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kqbsac::cli {

enum ExitStatus : int {
    kExitOk = 0,
    kExitUsage = 1,      // the command line does not make sense, or the output is the input
    kExitInput = 2,      // the input cannot be read (missing, unreadable, not a container/WAV)
    kExitNotBsac = 3,    // nothing to work on: no ER BSAC stream / a PCM format not encoded
    kExitConfig = 4,     // the decoder refused the configuration / the encoder refused the input
    kExitBadFrames = 5,  // some frames could not be decoded or were missing; the rest was written
    kExitOutput = 6,     // the output cannot be written (also: the reader closed the pipe)
};

// The rows each tool's --help prints: its own statuses only.
inline constexpr const char *kDecoderExitTable =
    "Exit status: 0 done; 1 bad command line, or the output names the input;\n"
    "2 the input cannot be read; 3 no ER BSAC stream; 4 the stream's\n"
    "configuration refused; 5 some frames could not be decoded or were missing\n"
    "(the rest was written); 6 the output cannot be written.\n";
inline constexpr const char *kEncoderExitTable =
    "Exit status: 0 done; 1 bad command line, or the output names the input;\n"
    "2 the input cannot be read; 3 a WAV format that is not encoded; 4 the\n"
    "input's parameters refused; 6 an output cannot be written (no earlier\n"
    "file is replaced).\n";

// Writes text to standard output and makes sure it got there: false (and
// the reason said on standard error) when it could not be written, as on a
// full device.
inline bool print_or_complain(const char *tool, const char *text) {
    std::fputs(text, stdout);
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
    std::fprintf(stderr, "%s: standard output: cannot write: %s\n", tool, std::strerror(errno));
    return false;
}

}  // namespace kqbsac::cli
