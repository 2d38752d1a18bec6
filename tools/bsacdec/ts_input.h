// SPDX-License-Identifier: BSD-2-Clause
// MPEG-TS input of the T-DMB kind (a PMT with an IOD_descriptor) through
// the transport-stream library (ts/ts_demux.h), with the container input's interface:
// libavformat does not read this carriage completely, so such files never
// go to it. Every other transport stream is left to libavformat, and so is
// standard input unless it is a file, or a pipe that starts with transport
// packets (a pipe once read cannot be handed on, so such a pipe is this
// reader's whatever its PMT says).
#pragma once

#include <string>

#include "bsacdec/container_input.h"

namespace kqbsac::bsacdec {

struct TsInput;  // opaque

// false: the input is not a transport stream with an IOD_descriptor (nothing
// is kept open). true: it is, and status says whether it could be opened
// (error says why not); the streams are numbered as the PMTs list them.
bool ts_open(TsInput *&input, const std::string &path, int wanted_stream, ContainerInfo &info,
             ContainerStatus &status, std::string &error);
// ts_read's verdict on a damaged stream, given once after every access unit
// that could be read.
inline constexpr int kTsDamaged = kInputDamaged;

// 1: an access unit; 0: the end; -1: a read error; kTsDamaged: damage was
// found (error says what).
int ts_read(TsInput *input, ContainerPacket &packet, std::string &error);
void ts_close(TsInput *input);
// Recordings joined in the stream so far, beyond the first (counters and
// time stamps that start anew with nothing lost).
uint64_t ts_splices(const TsInput *input);

}  // namespace kqbsac::bsacdec
