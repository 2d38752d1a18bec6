// SPDX-License-Identifier: BSD-2-Clause
// A raw ER BSAC frame stream read frame by frame from a file or a pipe, in
// constant memory: each unit is read when it is asked for, so a live pipe
// decodes as it arrives and a stream of any length needs no more than a
// frame's worth of buffer. The units are those that next_raw_frame
// (raw_stream.h) cuts from the whole stream: a frame by its frame_length,
// and a truncated or zero-length tail as one last unit (of at most
// kMaxAccessUnit + 1 bytes, past which the decoder refuses a unit anyway).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kqbsac::bsacdec {

struct RawReader {
    FILE *file = nullptr;
    bool owns_file = false;
    std::vector<uint8_t> buffer;  // bytes read and not yet handed out, from `start`
    size_t start = 0;
    bool at_eof = false;
    bool ended = false;       // the tail unit was handed out
    int64_t file_bytes = -1;  // size of a regular file, -1 for a pipe
};

// "-" reads standard input. false with error set (the system's reason).
bool raw_reader_open(RawReader &r, const std::string &path, std::string &error);
// 1: a unit (valid until the next call); 0: the end; -1: a read error.
int raw_reader_next(RawReader &r, const uint8_t *&data, size_t &size, std::string &error);
// The frame_length of the next frame without consuming it; 0 when none.
uint32_t raw_reader_peek_length(RawReader &r);
void raw_reader_close(RawReader &r);

}  // namespace kqbsac::bsacdec
