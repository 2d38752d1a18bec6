// SPDX-License-Identifier: BSD-2-Clause
// The conformance vectors as the tests read them: the folder, the index of
// streams (name, configuration, rate, channels, frame count), whole files,
// and a stream cut into its frames by the frame_length at their heads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "json.h"

namespace kqbsac::testing {

inline std::string vector_dir() { return KQ_VECTOR_DIR; }

// True when the vectors are there to be read.
inline bool vectors_present() { return std::filesystem::exists(vector_dir() + "/index.json"); }

// Why a test that reads the vectors is skipped, for its skip message.
inline std::string vectors_missing() {
    return "the test vectors folder " + vector_dir() +
           " is missing (configure with -DKQ_VECTOR_DIR=FOLDER to name another)";
}

// The bytes of a file (none when it cannot be read).
inline std::vector<uint8_t> read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline std::vector<uint8_t> from_hex(const std::string &hex) {
    std::vector<uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// The frame_length at the head of the frame at pos (0 when fewer than two
// bytes are left).
inline std::size_t frame_length_at(const std::vector<uint8_t> &stream, std::size_t pos) {
    if (pos + 2 > stream.size()) return 0;
    return (std::size_t{stream[pos]} << 3) | (stream[pos + 1] >> 5);
}

// The frames of a stream, up to the first that is empty or runs past the end.
inline std::vector<std::vector<uint8_t>> split_frames(const std::vector<uint8_t> &stream) {
    std::vector<std::vector<uint8_t>> frames;
    std::size_t pos = 0;
    while (pos + 2 <= stream.size()) {
        const std::size_t len = frame_length_at(stream, pos);
        if (len == 0 || pos + len > stream.size()) break;
        frames.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(pos),
                            stream.begin() + static_cast<std::ptrdiff_t>(pos + len));
        pos += len;
    }
    return frames;
}

// One stream of the index.
struct VectorStream {
    std::string name;
    std::string dir;  // its folder
    std::vector<uint8_t> asc;
    int32_t sampling_rate = 0;
    int32_t channels = 0;
    int32_t frames = 0;
};

// Every stream of the index; empty when the index cannot be read.
inline std::vector<VectorStream> load_vector_index() {
    std::vector<VectorStream> out;
    Json index;
    if (!read_json_file(vector_dir() + "/index.json", &index)) return out;
    auto number = [](const Json &o, const char *key) {
        const Json *v = o.find(key);
        return v ? static_cast<int32_t>(v->as_int()) : 0;
    };
    for (const Json &v : index.items) {
        VectorStream e;
        const Json *name = v.find("name");
        const Json *asc = v.find("audio_specific_config");
        e.name = name ? name->text : std::string();
        e.dir = vector_dir() + "/" + e.name;
        e.asc = asc ? from_hex(asc->text) : std::vector<uint8_t>();
        e.sampling_rate = number(v, "sampling_rate");
        e.channels = number(v, "channels");
        e.frames = number(v, "frames");
        out.push_back(e);
    }
    return out;
}

}  // namespace kqbsac::testing
