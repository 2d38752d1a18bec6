// SPDX-License-Identifier: BSD-2-Clause
// The page's player: one input (an MP4 or Matroska file, a T-DMB transport
// stream, or a raw frame stream with its configuration) described, and
// decoded step by step into 16-bit PCM for listening, on the output's time
// line: with bsacdec's concealment of lost frames and its trimming of a
// container's edit and padding, through the same session and time line.
// Playback may jump to another time and change the decoded rate between
// steps. (A whole file's exact PCM, as saved, comes from bsacdec itself,
// which the module holds too.)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bsacdec/container_input.h"
#include "bsacdec/decode_session.h"
#include "bsacdec/timeline.h"
#include "bsacdec/ts_input.h"

namespace kqbsac::web {

// The input's shape, from a pass over its access units before decoding.
struct Survey {
    uint64_t frames = 0;
    uint64_t bytes = 0;
    int top_layer = -1;  // highest top_layer of any frame
};

struct Player {
    std::string path;
    std::vector<uint8_t> asc;  // the configuration (given for a raw stream)
    bool raw = false;          // a raw frame stream
    std::vector<uint8_t> raw_bytes;
    size_t raw_offset = 0;
    bsacdec::ContainerInput *container = nullptr;
    bsacdec::TsInput *ts = nullptr;
    bsacdec::ContainerInfo info;
    bsacdec::DecodeSession session;
    bsacdec::Timeline timeline;
    int target_rate = 0;  // 0: every layer
    Survey survey;

    // The loop's state.
    int64_t next_pts = bsacdec::kNoTime;
    bool ended = false;
    std::string input_damage;  // the reader's own words on damage it found

    std::vector<int16_t> pcm;  // what the last step put out
    uint64_t position = 0;     // samples per channel put out since the start or the last seek
    uint64_t seek_base = 0;    // the slot (in samples) the last seek went to
    int status = 0;            // 0, or why the input cannot be decoded
    std::string error;
};

// Opens path (hex empty: a container; else a raw stream with this
// configuration). Returns false with p.status and p.error set.
bool player_open(Player &p, const std::string &path, const std::string &hex);
// Decodes access units until at least `samples` per channel are in p.pcm
// (replacing what it held) or the input ends; false when nothing more
// comes.
bool player_step(Player &p, uint64_t samples);
// From the next frame on, only the layers up to kbit/s per channel (0: all).
bool player_set_rate(Player &p, int kbps);
// Starts again at the frame slot that holds `seconds` of the input's time
// line, without trimming before it.
bool player_seek(Player &p, double seconds);
// One line on what was lost so far; empty when nothing was.
std::string player_damage(const Player &p);
// The stream's description as JSON, for the page.
std::string player_info_json(const Player &p);
void player_close(Player &p);

}  // namespace kqbsac::web
