// SPDX-License-Identifier: BSD-2-Clause
// Block switching: which frames take eight short windows, the window
// sequence of every frame (long, start, eight short, stop) and the grouping
// of a short frame's windows.
#pragma once

#include <cstdint>
#include <vector>

namespace kqbsac::writer {

enum class ShortWindows { kAuto, kNever, kAlways };

// True when the 2048 input samples of a frame (as handed to the forward
// MDCT) hold an attack inside the region its short windows would cover:
// a 128-sample block of the high-passed signal with more than ten times the
// energy of the blocks before it, and loud enough to matter.
bool frame_has_attack(const double *in);

// Window sequences for frames whose attack flags are given. Every short
// run is entered through a start frame and left through a stop frame; a
// single long frame between two short runs becomes short, since no window
// is short on both sides.
std::vector<int32_t> choose_window_sequences(const std::vector<bool> &attack, ShortWindows mode);

// The same one frame at a time, for an encoder that goes frame by frame:
// the sequence of a frame from the previous frame's, whether it is the
// first, and the attack flags of this frame and the next (false when there
// is no next frame).
int32_t next_window_sequence(int32_t previous, bool first, bool attack, bool next_attack,
                             ShortWindows mode);

// scale_factor_grouping of a short frame from the energies of its eight
// windows: a window joins the group before it unless its energy differs from
// that group's first window by more than a factor of 8.
int32_t choose_grouping(const double energy[8]);

}  // namespace kqbsac::writer
