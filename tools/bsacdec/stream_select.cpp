// SPDX-License-Identifier: BSD-2-Clause
// Choosing the ER BSAC stream of a container.
#include "bsacdec/stream_select.h"

#include "bsacdec/asc.h"

namespace kqbsac::bsacdec {
namespace {

// What a stream is, in the words of a message: "stream 1: AAC LC (object
// type 2)", "stream 0: not audio", ...
std::string describe(const std::vector<StreamCandidate> &streams, size_t i) {
    const StreamCandidate &s = streams[i];
    std::string d = "stream " + std::to_string(i) + ": ";
    if (!s.audio) return d + "not audio";
    if (!s.mpeg4_audio) return d + "audio, but not MPEG-4 audio";
    // A negative type means that the configuration names none, so it is caught before
    // object_type_name is asked.
    const int ot = asc_object_type(s.config.data(), s.config.size());
    if (ot < 0) return d + "MPEG-4 audio without a configuration";
    return d + object_type_name(ot) + " (object type " + std::to_string(ot) + ")";
}

// The two flags are tested first, so a configuration is only parsed as an AudioSpecificConfig when
// the stream is MPEG-4 audio.
bool is_bsac(const StreamCandidate &s) {
    return s.audio && s.mpeg4_audio &&
           asc_object_type(s.config.data(), s.config.size()) == kBsacObjectType;
}

}  // namespace

// A stream the user named is taken or refused, never replaced by another one. On every failure
// index stays -1 and problem says why.
StreamSelection select_bsac_stream(const std::vector<StreamCandidate> &streams, int wanted) {
    StreamSelection sel;
    if (wanted >= 0) {
        // The range check must precede is_bsac and describe, which index the list unchecked.
        if (static_cast<size_t>(wanted) >= streams.size()) {
            sel.status = SelectStatus::no_such_stream;
            sel.problem = "there is no stream " + std::to_string(wanted) + " (the input has " +
                          std::to_string(streams.size()) + ")";
            return sel;
        }
        if (!is_bsac(streams[wanted])) {
            sel.status = SelectStatus::not_bsac;
            sel.problem = "not an ER BSAC stream: " + describe(streams, wanted);
            return sel;
        }
        sel.status = SelectStatus::ok;
        sel.index = wanted;
        return sel;
    }
    // The container's order decides: the first match wins, even when later streams match too.
    for (size_t i = 0; i < streams.size(); ++i) {
        if (is_bsac(streams[i])) {
            sel.status = SelectStatus::ok;
            sel.index = static_cast<int>(i);
            return sel;
        }
    }
    bool any_audio = false;
    std::string list;
    // Only audio streams are listed in the message. With a video stream 0 and an AAC LC stream 1
    // the list is "stream 1: AAC LC (object type 2)".
    for (size_t i = 0; i < streams.size(); ++i) {
        if (!streams[i].audio) continue;
        any_audio = true;
        list += (list.empty() ? "" : "; ") + describe(streams, i);
    }
    // The status tells an input without audio (none) from one whose audio is of another kind
    // (not_bsac).
    sel.status = any_audio ? SelectStatus::not_bsac : SelectStatus::none;
    sel.problem = any_audio ? "no ER BSAC audio stream (" + list + ")" : "no audio stream";
    return sel;
}

}  // namespace kqbsac::bsacdec
