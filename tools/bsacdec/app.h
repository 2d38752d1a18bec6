// SPDX-License-Identifier: BSD-2-Clause
// bsacdec as a whole: command line in, exit status out. main() only calls
// run_bsacdec.
#pragma once

namespace kqbsac::bsacdec {

// Exit statuses, as --help lists them.
enum ExitStatus : int {
    kExitOk = 0,
    kExitUsage = 1,      // the command line does not make sense
    kExitInput = 2,      // the input cannot be read (missing, unreadable, not a container)
    kExitNotBsac = 3,    // no ER BSAC stream in the input
    kExitConfig = 4,     // the decoder refused the stream's configuration
    kExitBadFrames = 5,  // some frames could not be decoded; the rest was written
    kExitOutput = 6,     // the output cannot be written
};

int run_bsacdec(int argc, const char *const *argv);

}  // namespace kqbsac::bsacdec
