// SPDX-License-Identifier: BSD-2-Clause
// The exit statuses of bsacdec and bsacenc: one table for both tools, so a
// script reads either the same way. Each tool uses the rows that apply to
// it; --help, the README and the man pages list the same table.
#pragma once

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

// The table as --help prints it.
inline constexpr const char *kExitTable =
    "Exit status: 0 done; 1 bad command line, or the output names the input;\n"
    "2 the input cannot be read; 3 no ER BSAC stream (bsacdec) or a PCM format\n"
    "bsacenc does not take; 4 the stream's configuration (bsacdec) or the input's\n"
    "parameters (bsacenc) refused; 5 some frames could not be decoded or were\n"
    "missing (the rest was written); 6 the output cannot be written.\n";

}  // namespace kqbsac::cli
