// SPDX-License-Identifier: BSD-2-Clause
// Output files that never lose data (see output_file.h).
#include "cli/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace kqbsac::cli {
namespace {

// The temporary files an interrupting signal removes (a run writes at most
// a few outputs at once).
constexpr int kMaxPending = 4;
char g_pending_temp[kMaxPending][PATH_MAX + 1];

void on_fatal_signal(int sig) {
    for (auto &temp : g_pending_temp)
        if (temp[0] != '\0') unlink(temp);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void set_pending(const std::string &path) {
    if (path.size() >= sizeof g_pending_temp[0]) return;
    for (auto &temp : g_pending_temp)
        if (temp[0] == '\0') {
            std::memcpy(temp, path.c_str(), path.size() + 1);
            return;
        }
}

void clear_pending(const std::string &path) {
    for (auto &temp : g_pending_temp)
        if (path == temp) temp[0] = '\0';
}

bool stat_of(const std::string &name, bool is_input, struct stat &st) {
    if (name == "-") return fstat(is_input ? STDIN_FILENO : STDOUT_FILENO, &st) == 0;
    return stat(name.c_str(), &st) == 0;
}

std::string folder_of(const std::string &path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string base_of(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool same_file(const std::string &a, const std::string &b) {
    struct stat sa {
    }, sb{};
    if (!stat_of(a, true, sa) || !stat_of(b, false, sb)) return false;
    // Two descriptors on one terminal or pipe are not a file to lose.
    if (!S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode)) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool output_open(OutputFile &out, const std::string &path, bool want_stream, std::string &error) {
    out = OutputFile{};
    out.target = path;
    out.final_path = path;
    if (path == "-") {
        out.is_stdout = true;
        out.file = want_stream ? stdout : nullptr;
        return true;
    }
    struct stat lst {
    }, st{};
    const bool exists = lstat(path.c_str(), &lst) == 0;
    const bool resolves = exists && stat(path.c_str(), &st) == 0;
    if (resolves && !S_ISREG(st.st_mode)) {
        // A FIFO, a device, /dev/null: written in place, never replaced.
        if (S_ISDIR(st.st_mode)) {
            error = "it is a directory";
            return false;
        }
        if (want_stream) {
            out.file = std::fopen(path.c_str(), "wb");
            if (out.file == nullptr) {
                error = std::strerror(errno);
                return false;
            }
        }
        return true;
    }
    // A file we could not overwrite in place is not replaced either.
    if (resolves && access(path.c_str(), W_OK) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (exists && S_ISLNK(lst.st_mode) && resolves) {
        // Replace the file the link names, and keep the link.
        char real[PATH_MAX];
        if (realpath(path.c_str(), real) != nullptr) out.final_path = real;
    }
    // ".NAME.XXXXXX.EXT": hidden, and ending as the target does, for a
    // muxer that looks at the name; NAME is cut short where the whole
    // would be longer than a file name may be.
    const std::string base = base_of(out.final_path);
    const size_t dot = base.rfind('.');
    std::string ext = dot != std::string::npos && dot > 0 ? base.substr(dot) : "";
    if (ext.size() > 16) ext.clear();
    const size_t room = NAME_MAX - 8 - ext.size();
    const std::string stem = base.substr(0, std::min(base.size() - ext.size(), room));
    std::string temp = folder_of(out.final_path) + "/." + stem + ".XXXXXX" + ext;
    // No signal between the file's making and its being known to the
    // handler, or it would stay behind.
    sigset_t all, old;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old);
    const int fd = mkstemps(temp.data(), static_cast<int>(ext.size()));
    const int made_errno = errno;
    if (fd >= 0) set_pending(temp);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (fd < 0) {
        error = std::strerror(made_errno);
        return false;
    }
    out.temp = temp;
    // The result gets the mode of the file it replaces, or that of a new
    // file (mkstemp makes it private).
    mode_t mode;
    if (resolves) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    if (fchmod(fd, mode) != 0) {
        // Not fatal: the data is what matters.
    }
    if (want_stream) {
        out.file = fdopen(fd, "wb");
        if (out.file == nullptr) {
            error = std::strerror(errno);
            close(fd);
            output_discard(out);
            return false;
        }
    } else {
        close(fd);
    }
    return true;
}

const std::string &output_write_path(const OutputFile &out) {
    return out.temp.empty() ? out.final_path : out.temp;
}

bool output_finish(OutputFile &out, std::string &error) {
    bool ok = true;
    if (out.file != nullptr) {
        if (std::fflush(out.file) != 0) {
            error = std::strerror(errno);
            ok = false;
        }
        if (!out.is_stdout && std::fclose(out.file) != 0 && ok) {
            error = std::strerror(errno);
            ok = false;
        }
        out.file = nullptr;
    }
    if (!ok) output_discard(out);
    return ok;
}

bool output_commit(OutputFile &out, std::string &error) {
    if (!output_finish(out, error)) return false;
    if (!out.temp.empty()) {
        if (std::rename(out.temp.c_str(), out.final_path.c_str()) != 0) {
            error = std::strerror(errno);
            output_discard(out);
            return false;
        }
        clear_pending(out.temp);
        out.temp.clear();
    }
    return true;
}

void output_discard(OutputFile &out) {
    if (out.file != nullptr && !out.is_stdout) std::fclose(out.file);
    out.file = nullptr;
    if (!out.temp.empty()) {
        unlink(out.temp.c_str());
        clear_pending(out.temp);
        out.temp.clear();
    }
}

void install_signal_handling() {
    std::signal(SIGPIPE, SIG_IGN);
    // Every signal that ends the process by default and can be caught.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXFSZ, SIGXCPU,
                    SIGVTALRM, SIGPROF})
        std::signal(sig, on_fatal_signal);
}

}  // namespace kqbsac::cli
