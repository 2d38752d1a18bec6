// SPDX-License-Identifier: BSD-2-Clause
// Test support: one bit-plane walk at a time, through the layer engine's
// own walk entry points (bsac/layer_engine.h) with the decoding bit coder
// of an instruction-set level, on a state that a test sets up by hand. The
// library itself only ever runs whole frames (bsac/layer_kernels.h).
#pragma once

#include <algorithm>
#include <cstdint>

#include "bitstream/bit_reader.h"
#include "bsac/arith_decoder.h"
#include "bsac/bit_coder.h"
#include "bsac/layer_engine.h"
#include "bsac/layer_frame.h"
#include "common/cpu_level.h"
#include "common/inline.h"
#if KQ_HAVE_TARGET_V3
#include "bsac/x86/bit_decoder_v3.h"
#endif

namespace kqbsac::testing {
// Internal linkage throughout, as the walks have: each test file gets its
// own copy.
namespace {

// What a walk works on: the state and spectra, the reader and decoder it
// continues, the channel count, the window groups that refinement walks
// (kept to 0 .. 8 here, as the frame's preparation keeps them), the limit
// flag (sba_mode) and the instruction-set level of the bit coder.
struct WalkScene {
    BitReader *reader = nullptr;
    ArithDecoder *arith = nullptr;
    BsacState *st = nullptr;
    SideInfo *side = nullptr;
    int32_t *spectrum[kMaxChannels] = {nullptr, nullptr};
    int32_t channels = 1;
    int32_t groups = 1;
    int32_t limit = 0;
    int32_t cpu_level = kCpuBaseline;
};

namespace walk_detail {

// A layer coder that only lends its bit coder to the walks.
template <BitCoder Bits>
struct WalkOnlyCoder {
    BitReader *reader;
    ArithDecoder *arith;
    void open_codeword(int) {}
    void continue_codeword(int) {}
    int32_t symbol(const SymbolSite &, const SymbolModel &, int32_t *) { return 0; }
    KQ_ALWAYS_INLINE Bits bit_coder(int32_t budget) {
        return start_decoding_bits<Bits>(*reader, *arith, budget);
    }
    KQ_ALWAYS_INLINE void finish_bit_coder(const Bits &w) {
        finish_decoding_bits(w, *reader, *arith);
    }
    void park_codeword(int) {}
    void resume_codeword(int) {}
    static constexpr bool failed() { return false; }
};

// mode 0: the new coefficients of group g on planes top down to lowest;
// mode 1 or 2: refinement. Returns the bits used.
template <BitCoder Bits>
KQ_ALWAYS_INLINE int32_t walk(const WalkScene &s, int32_t mode, int32_t g, int32_t top,
                              int32_t lowest, int32_t budget) {
    static const FrameHeader header;
    LayerFrame f;
    f.h = &header;
    f.st = s.st;
    f.side = s.side;
    f.spectrum[0] = s.spectrum[0];
    f.spectrum[1] = s.spectrum[1];
    f.channels = s.channels;
    f.groups = std::clamp(s.groups, 0, kMaxWindowGroups);
    WalkOnlyCoder<Bits> c{s.reader, s.arith};
    LayerEngine<WalkOnlyCoder<Bits>> e(f, c);
    if (s.channels == 2) {
        if (s.limit)
            return mode ? e.template refine<2, true>(mode, budget)
                        : e.template new_coefficients<2, true>(g, top, lowest, budget);
        return mode ? e.template refine<2, false>(mode, budget)
                    : e.template new_coefficients<2, false>(g, top, lowest, budget);
    }
    if (s.limit)
        return mode ? e.template refine<1, true>(mode, budget)
                    : e.template new_coefficients<1, true>(g, top, lowest, budget);
    return mode ? e.template refine<1, false>(mode, budget)
                : e.template new_coefficients<1, false>(g, top, lowest, budget);
}

[[maybe_unused]] inline int32_t walk_baseline(const WalkScene &s, int32_t mode, int32_t g,
                                              int32_t top, int32_t lowest, int32_t budget) {
    return walk<BitDecoder>(s, mode, g, top, lowest, budget);
}

#if KQ_HAVE_TARGET_V3
[[maybe_unused]] KQ_TARGET_V3 inline int32_t walk_v3(const WalkScene &s, int32_t mode, int32_t g,
                                                     int32_t top, int32_t lowest, int32_t budget) {
    return walk<BitDecoderV3>(s, mode, g, top, lowest, budget);
}
#endif

[[maybe_unused]] inline int32_t walk_at_level(const WalkScene &s, int32_t mode, int32_t g,
                                              int32_t top, int32_t lowest, int32_t budget) {
#if KQ_HAVE_TARGET_V3
    if (s.cpu_level == kCpuX86_64_V3) return walk_v3(s, mode, g, top, lowest, budget);
#endif
    return walk_baseline(s, mode, g, top, lowest, budget);
}

}  // namespace walk_detail

// The coefficients [ranges[g].spec_start, ranges[g].spec_end) of group g on
// planes top_plane down to lowest_plane. Returns the bits used.
// A group outside the eight walks nothing (the engine's layouts never name
// one).
[[maybe_unused]] inline int32_t new_coefficients_walk(const WalkScene &s, int32_t g,
                                                      int32_t top_plane, int32_t lowest_plane,
                                                      int32_t budget) {
    if (g < 0 || g >= kMaxWindowGroups) return 0;
    return walk_detail::walk_at_level(s, 0, g, top_plane, lowest_plane, budget);
}

// Every group's [refine_start, refine_end) (mode 1) or [spec_start,
// refine_end) (mode 2). Returns the bits used.
[[maybe_unused]] inline int32_t refinement_walk(const WalkScene &s, int32_t mode, int32_t budget) {
    return walk_detail::walk_at_level(s, mode, 0, 0, 0, budget);
}

}  // namespace
}  // namespace kqbsac::testing
