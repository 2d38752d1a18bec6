// SPDX-License-Identifier: BSD-2-Clause
// A raw ER BSAC frame stream read frame by frame from a file or a pipe, in
// constant memory: each unit is read when it is asked for, so a live pipe
// decodes as it arrives and a stream of any length needs no more than a
// frame's worth of buffer. The units are those that next_raw_frame
// (raw_stream.h) cuts from the whole stream: a frame by its frame_length,
// and a truncated tail as one last unit.
//
// A frame_length that cannot be right (0, or above 512 bytes) means the
// stream lost its framing there: the reader looks for the next place where
// four frames in a row (or the frames up to the end) have plausible lengths
// and pass its check (raw_frames_follow), hands the bytes before it out as
// one unit (which the decoder refuses, so its time is concealed) and goes
// on from there, counting what it skipped. With no such place in the next
// megabyte, the rest is the last unit.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bsacdec/raw_stream.h"

namespace kqbsac::bsacdec {

struct RawReader {
    FILE *file = nullptr;
    bool owns_file = false;
    std::vector<uint8_t> buffer;  // bytes read and not yet handed out, from `start`
    size_t start = 0;
    bool at_eof = false;
    bool ended = false;        // the tail unit was handed out
    int64_t file_bytes = -1;   // size of a regular file, -1 for a pipe
    uint64_t position = 0;     // offset in the stream of buffer[start]
    uint32_t last_length = 0;  // of the last good frame
    // Bytes skipped to find the framing again, how many times, and where
    // the first skip began.
    uint64_t skipped_bytes = 0, resyncs = 0, first_skip_at = 0;
    // What the frames where the framing resumes must pass besides their
    // lengths (raw_frames_follow); none: the lengths alone.
    RawChainCheck check;
};

// "-" reads standard input. false with error set (the system's reason).
// The reader starts without a check.
bool raw_reader_open(RawReader &r, const std::string &path, std::string &error);
// 1: a unit (valid until the next call); 0: the end; -1: a read error.
int raw_reader_next(RawReader &r, const uint8_t *&data, size_t &size, std::string &error);
// The frame_length of the next frame without consuming it; 0 when none.
uint32_t raw_reader_peek_length(RawReader &r);
void raw_reader_close(RawReader &r);

}  // namespace kqbsac::bsacdec
