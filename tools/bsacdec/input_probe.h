// SPDX-License-Identifier: BSD-2-Clause
// What an input is, from its first bytes: a transport stream, Matroska, an
// MP4-family file, or none of these (a raw frame stream, or something
// unknown). Standard input is looked at without taking anything from it
// (a pipe is peeked at), so whichever reader comes next gets it whole.
//
// An MP4 file read from a pipe can be decoded as it arrives only when its
// index (moov) comes before the samples (mdat); one whose index comes last
// (ffmpeg's default) is copied to a temporary file first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace kqbsac::bsacdec {

enum class HeadKind { unknown, transport_stream, matroska, mp4 };

// The kind the first `size` bytes show.
HeadKind head_kind(const uint8_t *head, size_t size);
// The container's name for messages ("a Matroska file").
const char *head_kind_name(HeadKind kind);

// For an MP4 head: 1 when the boxes reach moov before mdat, 0 when mdat
// comes first, -1 when the head ends before either.
int mp4_index_first(const uint8_t *head, size_t size);

struct InputProbe {
    HeadKind kind = HeadKind::unknown;
    bool pipe = false;        // standard input that cannot seek
    bool index_first = true;  // for MP4: moov before mdat (or not known to be after)
};

// Looks at the input's head ("-": standard input); false when it cannot be
// read (the reader that comes next says why).
bool probe_input(const std::string &path, InputProbe &probe);

// For a Matroska file: whether it holds fewer bytes than its segment
// declares (a file cut short), whatever its block time stamps say. false
// when the segment's size is unknown (a live stream) or the file is not
// Matroska. *held and *declared are the bytes of the file and the bytes it
// should have.
bool matroska_cut_short(const std::string &path, uint64_t *held, uint64_t *declared);

// Copies what the pipe on standard input holds into a pipe of our own with
// tee(2), without taking it, into head (up to capacity bytes), until
// enough(head, got) says so, the writer has gone, or two seconds have
// passed. false when standard input is not a pipe.
bool peek_pipe(uint8_t *head, size_t capacity, size_t &got,
               const std::function<bool(const uint8_t *, size_t)> &enough);

// Copies the rest of standard input to a temporary file that is already
// unlinked, and gives a name that opens it ("/dev/fd/N"). false with error.
bool spool_stdin(std::string &name, std::string &error);

}  // namespace kqbsac::bsacdec
