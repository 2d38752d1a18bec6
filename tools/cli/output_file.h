// SPDX-License-Identifier: BSD-2-Clause
// Output files that never lose data, for bsacdec and bsacenc.
//
// An output that names the input (the same path, another spelling of it, a
// symbolic or hard link to it: compared by device and inode) is refused
// before anything is written. A regular file, or a name that does not exist
// yet, is written to a temporary file in the same folder and renamed over
// the target when the run succeeds; a failed or interrupted run removes the
// temporary file, so it leaves no half file and never truncates an existing
// one. Standard output, /dev/null, a FIFO or a device is written directly.
#pragma once

#include <cstdio>
#include <string>

namespace kqbsac::cli {

// True when a and b name the same existing file ("-": standard input for
// is_input, standard output otherwise, compared through its descriptor).
bool same_file(const std::string &a, const std::string &b);

struct OutputFile {
    std::string target;      // as given; "-" for standard output
    std::string final_path;  // where the result lands (a symbolic link is followed)
    std::string temp;        // the temporary file; empty when written directly
    FILE *file = nullptr;    // open stream (when asked for one)
    bool is_stdout = false;
};

// Opens the output. With want_stream false, no stream is opened: the
// caller writes the file at output_write_path() itself (a muxer). false
// with error set (the system's reason) when it cannot be created.
bool output_open(OutputFile &out, const std::string &path, bool want_stream, std::string &error);
// The name the data goes to: the temporary file, or the target itself.
const std::string &output_write_path(const OutputFile &out);
// Completes the data (flushes and closes the stream) without putting it in
// place, so that several outputs can all be complete before any of them
// replaces a file; false (and the output discarded) on a write error.
bool output_finish(OutputFile &out, std::string &error);
// Completes the data and moves the temporary file onto the target.
bool output_commit(OutputFile &out, std::string &error);
// Closes the stream and removes the temporary file (the target is left
// as it was).
void output_discard(OutputFile &out);

// A write to a closed pipe then fails with EPIPE instead of killing the
// process; also removes the pending temporary files on every catchable
// signal that ends a process (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1,
// SIGUSR2, SIGALRM, SIGXFSZ, SIGXCPU, SIGVTALRM, SIGPROF) before the
// process ends by that signal.
void install_signal_handling();

}  // namespace kqbsac::cli
