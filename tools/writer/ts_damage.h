// SPDX-License-Identifier: BSD-2-Clause
// Damage done on purpose to a transport stream that ts_writer made (188-byte
// packets, the first audio stream on options.audio_pid), for the tests of
// the readers: the reception damage of a radio link (time stamps, lost and
// flagged packets, discontinuities, the 33-bit wrap) and the shapes of
// recordings that a reader must not lose audio in (a stuck counter, a cut
// head, other packet sizes, a late PMT, lengths that do not fit, joined
// recordings). Each kind has a name and takes a unit index (the audio
// access unit it hits, counted from 0) and, for some, a number.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kqbsac::writer {

struct TsDamageKind {
    const char *name;
    const char *what;  // one line for --help texts
};

// Every kind, in the order of the table.
const std::vector<TsDamageKind> &ts_damage_kinds();

// Applies the damage `kind` at audio unit `unit` (value: the kind's number,
// e.g. seconds; 0 takes its default) to ts, which holds audio on audio_pid.
// false with *error when the kind is unknown or the stream has no place for
// it (too few units, no adaptation field to shrink).
bool ts_damage(std::vector<uint8_t> &ts, const std::string &kind, size_t unit, double value,
               uint16_t audio_pid, std::string *error);

}  // namespace kqbsac::writer
