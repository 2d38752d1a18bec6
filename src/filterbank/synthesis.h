// SPDX-License-Identifier: BSD-2-Clause
// Synthesis of one channel: inverse MDCT, windowing for the four window
// sequences, overlap-add with the previous frame, and 16-bit PCM; and the
// interleaving of two channels' PCM for delivery.
//
// The transform and the windowing run through a small table of kernels,
// filled once per decoder for the processor's instruction-set level; every
// version gives the same result to the bit. A table has no defaults: it is
// filled by synthesis_kernels_init or not at all.
#pragma once

#include <cstdint>

#include "common/cpu_level.h"
#include "common/frame_geometry.h"

namespace kqbsac {

enum class BlockLength { kShort, kLong };  // kShortLen or kFrameLen coefficients

// In place: the block's coefficients become the folded transform output.
using ImdctKernel = void (*)(int32_t *block);
// The folded output y of a frame to 1024 PCM samples and the next overlap;
// cur_shape and prev_shape are 0 (sine) or 1 (KBD).
using WindowKernel = void (*)(const int32_t *y, int16_t *pcm, int32_t *overlap,
                              int32_t window_sequence, int32_t cur_shape, int32_t prev_shape);

// count sample pairs of two channels to interleaved 16-bit PCM, least
// significant byte first, left then right, at dst of any alignment.
using InterleaveKernel = void (*)(const int16_t *left, const int16_t *right, uint8_t *dst,
                                  int32_t count);

void imdct_short_baseline(int32_t *block);
void imdct_long_baseline(int32_t *block);
// Six parameters: the window kernel's, one call per channel and frame.
void window_baseline(const int32_t *y, int16_t *pcm, int32_t *overlap, int32_t window_sequence,
                     int32_t cur_shape, int32_t prev_shape);
void interleave_baseline(const int16_t *left, const int16_t *right, uint8_t *dst, int32_t count);

struct SynthesisKernels {
    ImdctKernel imdct_short = nullptr;
    ImdctKernel imdct_long = nullptr;
    WindowKernel window = nullptr;
    InterleaveKernel interleave = nullptr;
};

// The kernels for cpu_level (common/cpu_level.h).
void synthesis_kernels_init(SynthesisKernels *k, int32_t cpu_level);

void inverse_mdct(const SynthesisKernels &k, BlockLength n, int32_t *block);

// Seven parameters: the channel's buffers, the frame's window fields and
// the kernels, each its own; a record would only be filled to be read here.
void synthesize_channel(const SynthesisKernels &k, int32_t *spectrum, int16_t *pcm,
                        int32_t *overlap, int32_t window_sequence, int32_t window_shape,
                        int32_t prev_window_shape);

}  // namespace kqbsac
