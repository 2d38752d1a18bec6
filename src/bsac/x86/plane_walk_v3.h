// SPDX-License-Identifier: BSD-2-Clause
// The bit-plane walk's common path for x86-64-v3 processors, in assembly
// (x86/plane_walk_v3.cpp): on one plane, the quads of a span that lie whole
// in it, coding band by coding band (a band's models looked up as it starts,
// a band with nothing on the plane skipped whole), each coefficient's
// magnitude bit and sign exactly as coefficient_step (bsac/bit_plane_walks.h)
// takes them. The arithmetic decoder, the budget and both channels' quad
// contexts stay in registers across the quads of the run.
//
// The decoder's value travels as the top half of a 64-bit window whose low
// half holds the next bits of the stream, so that the bits a decode owes
// are shifted in with the value by one shift; the window is topped up from
// the reader's cache (which lives in the reader during a run) when it holds
// fewer bits than a decode owes; the plane walk of layer_kernels_v3.cpp moves
// the walk's decoder into and out of that form around a run.
//
// A run stops at the end of its quads, at the walk's stop (its budget used
// up), or before a quad whose bound is above the plane, which the caller
// walks with the portable step.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bitstream/bit_reader.h"
#include "bsac/bsac_state.h"
#include "common/cpu_level.h"
#include "tables/bsac_models.h"

#if KQ_HAVE_TARGET_V3 && defined(__ELF__)
#define KQ_HAVE_PLANE_WALK_V3 1
#else
#define KQ_HAVE_PLANE_WALK_V3 0
#endif

#if KQ_HAVE_PLANE_WALK_V3
namespace kqbsac {

// The run's state, read and written by the assembly at the offsets it
// names (checked below).
struct PlaneWalkV3 {
    uint64_t window;      // value << 32 | the next window_bits stream bits, left-aligned
    uint32_t range;       // the decoder's range
    int32_t owed;         // bits the next decode shifts in
    int32_t window_bits;  // stream bits in the window's low half (0..32)
    int32_t budget;
    int32_t q;             // next quad (in: the first; out: where the run ended)
    int32_t q_end;         // end of the run's quads
    uint32_t plane_floor;  // p << 24: a coefficient record at or above it stands on plane p
    int32_t half;          // 2^(p-1)
    int32_t p;
    int32_t band_quad0;  // the group's first quad: a coding band is eight quads from there
    // Per channel: the band's merged probability table (PlaneModel::probs).
    const uint16_t *probs[2];
    CoefState *coef;                // the state's coefficient records
    int32_t *spec0;                 // channel 0's values
    std::ptrdiff_t spec1_offset;    // channel 1's values less channel 0's, in bytes
    QuadContext *quad0;             // channel 0's quad contexts; channel 1's follow
    uint8_t *bound;                 // the quad bounds
    BitReader *reader;              // its cache and count are the run's during a run
    const uint16_t *cband_info[2];  // the group's coding bands, per channel
    // Per cband_si (0..31) and plane (0..15): PlaneModel::probs.
    const uint16_t *const (*plane_models)[16];
    uint64_t reach_add;  // 0x0101010101010101 x (128 - p), for any_quad_reaches
    int32_t band_end;    // (the run's own)
    int32_t unused[3];
};

static_assert(sizeof(PlaneWalkV3) == 160);
static_assert(offsetof(PlaneWalkV3, range) == 8 && offsetof(PlaneWalkV3, owed) == 12 &&
              offsetof(PlaneWalkV3, window_bits) == 16 && offsetof(PlaneWalkV3, budget) == 20 &&
              offsetof(PlaneWalkV3, q) == 24 && offsetof(PlaneWalkV3, q_end) == 28 &&
              offsetof(PlaneWalkV3, plane_floor) == 32 && offsetof(PlaneWalkV3, half) == 36 &&
              offsetof(PlaneWalkV3, p) == 40 && offsetof(PlaneWalkV3, band_quad0) == 44 &&
              offsetof(PlaneWalkV3, probs) == 48 && offsetof(PlaneWalkV3, coef) == 64 &&
              offsetof(PlaneWalkV3, spec0) == 72 && offsetof(PlaneWalkV3, spec1_offset) == 80 &&
              offsetof(PlaneWalkV3, quad0) == 88 && offsetof(PlaneWalkV3, bound) == 96 &&
              offsetof(PlaneWalkV3, reader) == 104 && offsetof(PlaneWalkV3, cband_info) == 112 &&
              offsetof(PlaneWalkV3, plane_models) == 128 &&
              offsetof(PlaneWalkV3, reach_add) == 136 && offsetof(PlaneWalkV3, band_end) == 144);
// What the assembly reads of the records it walks.
static_assert(sizeof(CoefState) == 4 && offsetof(CoefState, mag_bits) == 0 &&
              offsetof(CoefState, sign_done) == 2 && offsetof(CoefState, planes_left) == 3);
static_assert(MergedSpectralProbs::kRefinement == 519);
static_assert(sizeof(QuadContext) == 8 && offsetof(QuadContext, plane_bits) == 4);
static_assert(sizeof(BsacState::quad[0]) == 2048 && sizeof(BsacState::coef[0]) == 8);
static_assert(offsetof(BitReader, data) == 0 && offsetof(BitReader, size) == 8 &&
              offsetof(BitReader, byte_pos) == 16 && offsetof(BitReader, cache) == 24 &&
              offsetof(BitReader, cache_bits) == 32);

// What a run returns.
inline constexpr int32_t kPlaneWalkV3Done = 0;   // every quad of the run walked
inline constexpr int32_t kPlaneWalkV3Stop = 1;   // the walk stops
inline constexpr int32_t kPlaneWalkV3Above = 2;  // quad q's bound is above the plane

// One function per channel count and probability limit.
extern "C" {
__attribute__((visibility("hidden"))) int32_t kq_plane_walk_v3_mono(PlaneWalkV3 *run);
__attribute__((visibility("hidden"))) int32_t kq_plane_walk_v3_stereo(PlaneWalkV3 *run);
__attribute__((visibility("hidden"))) int32_t kq_plane_walk_v3_mono_limit(PlaneWalkV3 *run);
__attribute__((visibility("hidden"))) int32_t kq_plane_walk_v3_stereo_limit(PlaneWalkV3 *run);
}

}  // namespace kqbsac
#endif
