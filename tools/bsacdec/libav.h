// SPDX-License-Identifier: BSD-2-Clause
// FFmpeg's demuxing libraries, loaded when the first container is opened.
//
// bsacdec does not link libavformat: loading it pulls in libavcodec and
// well over a hundred libraries behind it, which costs a raw-stream decode
// a tenth of its time and keeps it from running where they are not
// installed. The functions container input needs are looked up once from
// the libavformat whose headers this program was built with (same major
// version, so the structures it reads have the layout it was compiled for).
#pragma once

#ifdef KQ_HAVE_LIBAV

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace kqbsac::bsacdec {

struct LibAv {
    decltype(&::av_log_set_level) log_set_level;
    decltype(&::av_strerror) strerror;
    decltype(&::avformat_open_input) open_input;
    decltype(&::avformat_find_stream_info) find_stream_info;
    decltype(&::avformat_close_input) close_input;
    decltype(&::av_read_frame) read_frame;
    decltype(&::av_packet_alloc) packet_alloc;
    decltype(&::av_packet_free) packet_free;
    decltype(&::av_packet_unref) packet_unref;
    decltype(&::av_packet_get_side_data) packet_get_side_data;
};

// The soname of the libavformat this program was built against.
const char *libav_soname();

// Loads `soname` and looks up every function of LibAv in it and the
// libraries it depends on. On failure returns false, leaves `out` alone
// and says why in `error`. The library stays loaded.
bool libav_load(const char *soname, LibAv &out, std::string &error);

// The functions of libav_soname(), loaded on the first call; nullptr (with
// `error` set) when they cannot be loaded.
const LibAv *libav(std::string &error);

}  // namespace kqbsac::bsacdec

#endif
