// SPDX-License-Identifier: BSD-2-Clause
// Run-time loading of libavformat (see libav.h).
#include "bsacdec/libav.h"

#ifdef KQ_HAVE_LIBAV

#include <dlfcn.h>

#include <libavutil/macros.h>

namespace kqbsac::bsacdec {

namespace {

// Turns a dlopen'ed libavformat into a table of typed function pointers. libav_load opens the
// library, fills a local table one dlsym lookup at a time and copies it out only when every name
// was found. libav keeps the result in a function-local static, so the load is tried once per
// process and its outcome, good or bad, is shared by later callers.
template <class F>
bool look_up(void *handle, const char *name, F &fn, std::string &error) {
    void *p = dlsym(handle, name);
    if (p == nullptr) {
        error = std::string(name) + " is missing";
        return false;
    }
    fn = reinterpret_cast<F>(p);
    return true;
}

}  // namespace

// The major version comes from the headers at compile time: a major of 60 gives
// "libavformat.so.60".
const char *libav_soname() { return "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR); }

bool libav_load(const char *soname, LibAv &out, std::string &error) {
    // RTLD_NOW makes unresolved functions fail here instead of at a later call; RTLD_LOCAL keeps
    // the library's symbols out of lookups by libraries loaded afterwards.
    void *handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char *why = dlerror();
        error = why != nullptr ? why : std::string(soname) + " cannot be loaded";
        return false;
    }
    // A symbol looked up through the handle is found in libavformat or in
    // the libavcodec and libavutil it depends on.
    LibAv f{};
    std::string missing;
    const bool ok = look_up(handle, "av_log_set_level", f.log_set_level, missing) &&
                    look_up(handle, "av_strerror", f.strerror, missing) &&
                    look_up(handle, "avformat_open_input", f.open_input, missing) &&
                    look_up(handle, "avformat_find_stream_info", f.find_stream_info, missing) &&
                    look_up(handle, "avformat_close_input", f.close_input, missing) &&
                    look_up(handle, "av_read_frame", f.read_frame, missing) &&
                    look_up(handle, "av_packet_alloc", f.packet_alloc, missing) &&
                    look_up(handle, "av_packet_free", f.packet_free, missing) &&
                    look_up(handle, "av_packet_unref", f.packet_unref, missing) &&
                    look_up(handle, "av_packet_get_side_data", f.packet_get_side_data, missing);
    if (!ok) {
        error = std::string(soname) + ": " + missing;
        dlclose(handle);
        return false;
    }
    out = f;
    return true;
}

const LibAv *libav(std::string &error) {
    struct Loaded {
        LibAv fns{};
        bool ok = false;
        std::string error;
    };
    // A failed load is kept like a good one: later calls give the same error without trying again.
    // Initialising a local static is thread-safe.
    static const Loaded loaded = [] {
        Loaded l;
        l.ok = libav_load(libav_soname(), l.fns, l.error);
        return l;
    }();
    if (!loaded.ok) {
        error = loaded.error;
        return nullptr;
    }
    return &loaded.fns;
}

}  // namespace kqbsac::bsacdec

#endif
