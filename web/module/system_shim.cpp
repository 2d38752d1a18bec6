// SPDX-License-Identifier: BSD-2-Clause
// The one system call the transport-stream reader uses that emscripten's C
// library lacks: tee(2), with which it peeks into a pipe on standard input.
// The page has no pipes; the call fails as on a descriptor that is none.
#include <sys/types.h>
#include <cerrno>
#include <cstddef>

extern "C" ssize_t tee(int, int, size_t, unsigned int) {
    errno = EINVAL;
    return -1;
}
