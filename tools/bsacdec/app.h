// SPDX-License-Identifier: BSD-2-Clause
// bsacdec as a whole: command line in, exit status out. main() only calls
// run_bsacdec. The exit statuses are those of both tools (cli/exit_status.h).
#pragma once

#include "cli/exit_status.h"

namespace kqbsac::bsacdec {

using cli::kExitBadFrames;
using cli::kExitConfig;
using cli::kExitInput;
using cli::kExitNotBsac;
using cli::kExitOk;
using cli::kExitOutput;
using cli::kExitUsage;

int run_bsacdec(int argc, const char *const *argv);

}  // namespace kqbsac::bsacdec
