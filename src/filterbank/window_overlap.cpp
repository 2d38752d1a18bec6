// SPDX-License-Identifier: BSD-2-Clause
// Synthesis of one channel's frame: the inverse MDCT of its spectrum, then
// the window and overlap-add (window_overlap_inl.h), each through the
// synthesis kernels of the decoder. This file holds the baseline instance
// of the windowing, the interleaving of stereo PCM, and the table that
// picks the kernels for a processor.
#include <bit>
#include <cstring>

#include "filterbank/synthesis.h"
#include "filterbank/window_overlap_inl.h"
#include "filterbank/x86/synthesis_x86.h"

namespace kqbsac {

void window_baseline(const int32_t *y, int16_t *pcm, int32_t *overlap, int32_t window_sequence,
                     int32_t cur_shape, int32_t prev_shape) {
    window_frame(y, pcm, overlap, window_sequence, cur_shape, prev_shape);
}

void interleave_baseline(const int16_t *left, const int16_t *right, uint8_t *dst, int32_t count) {
    if constexpr (std::endian::native == std::endian::little) {
        // The samples' own bytes are already in output order: a pair of
        // samples per 32-bit word.
        for (int32_t i = 0; i < count; ++i) {
            const uint32_t pair =
                static_cast<uint16_t>(left[i]) | uint32_t{static_cast<uint16_t>(right[i])} << 16;
            std::memcpy(dst + 4 * i, &pair, 4);
        }
    } else {
        for (int32_t i = 0; i < count; ++i) {
            const uint16_t l = static_cast<uint16_t>(left[i]);
            const uint16_t r = static_cast<uint16_t>(right[i]);
            dst[4 * i] = static_cast<uint8_t>(l);
            dst[4 * i + 1] = static_cast<uint8_t>(l >> 8);
            dst[4 * i + 2] = static_cast<uint8_t>(r);
            dst[4 * i + 3] = static_cast<uint8_t>(r >> 8);
        }
    }
}

void synthesis_kernels_init(SynthesisKernels *k, int32_t cpu_level) {
    k->imdct_short = imdct_short_baseline;
    k->imdct_long = imdct_long_baseline;
    k->window = window_baseline;
    k->interleave = interleave_baseline;
    synthesis_kernels_init_x86(k, cpu_level);
}

void inverse_mdct(const SynthesisKernels &k, BlockLength n, int32_t *block) {
    if (n == BlockLength::kShort)
        k.imdct_short(block);
    else
        k.imdct_long(block);
}

void synthesize_channel(const SynthesisKernels &k, int32_t *spectrum, int16_t *pcm,
                        int32_t *overlap, int32_t window_sequence, int32_t window_shape,
                        int32_t prev_window_shape) {
    if (window_sequence == EIGHT_SHORT_SEQUENCE) {
        for (int w = 0; w < kShortWindows; ++w) k.imdct_short(spectrum + kShortLen * w);
    } else {
        k.imdct_long(spectrum);
    }
    k.window(spectrum, pcm, overlap, window_sequence, window_shape != 0 ? 1 : 0,
             prev_window_shape != 0 ? 1 : 0);
}

}  // namespace kqbsac
