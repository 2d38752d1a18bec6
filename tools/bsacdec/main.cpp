// SPDX-License-Identifier: BSD-2-Clause
// bsacdec: decodes MPEG-4 ER BSAC audio from a container or a raw frame
// stream to WAV or raw 16-bit PCM.
#include "bsacdec/app.h"

int main(int argc, char **argv) { return kqbsac::bsacdec::run_bsacdec(argc, argv); }
