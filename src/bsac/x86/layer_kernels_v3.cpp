// SPDX-License-Identifier: BSD-2-Clause
// The layer decoding (bsac/layer_reader.h) compiled for x86-64-v3
// processors, with the walks' bit source of x86/bit_decoder_v3.h: the
// one-cycle leading-zero count and the flag-free shifts shorten the
// arithmetic decoder's chain.
//
// Its plane walk hands the quads of each coding band that lie whole in
// the span and stand on the plane to the assembly runs of
// x86/plane_walk_v3.h, with the decoder, the budget and the quad contexts
// in registers; the quads at the span's ends and those whose bound is
// above the plane go through the portable step.
#include "bsac/x86/layer_kernels_v3.h"

#include "bsac/layer_kernels.h"

#if KQ_HAVE_TARGET_V3
#include "bsac/layer_reader.h"
#include "bsac/x86/bit_decoder_v3.h"
#include "bsac/x86/plane_walk_v3.h"
#endif

namespace kqbsac {

// A counting build counts the decodes in the portable step only.
#if KQ_HAVE_PLANE_WALK_V3 && !KQ_COUNT_DECODES
namespace {

// The portable step's coder: the same decoder under another type, so that
// the walk of bit_plane_walks.h is instantiated for it as it stands.
struct BitDecoderV3Step : BitDecoderV3 {};
static_assert(BitCoder<BitDecoderV3Step>);

// The span's coefficients [start, end) on plane p through the portable step.
template <int kChannels, bool kLimit>
KQ_TARGET_V3 bool walk_plane_portable(BitDecoderV3 &w, const LayerFrame &f, int32_t g,
                                      const GroupSpan &s, int32_t start, int32_t end, int32_t p) {
    BitDecoderV3Step step;
    static_cast<BitDecoderV3 &>(step) = w;
    const bool stop = walk_plane<kChannels, kLimit>(step, f, g, GroupSpan{s.base, start, end}, p);
    w = step;
    return stop;
}

// The walk's decoder into a run: the value above the next 32 stream bits.
KQ_TARGET_V3 KQ_ALWAYS_INLINE void open_run(PlaneWalkV3 &run, BitDecoderV3 &w) {
    if (w.bits.cache_bits < 32) w.bits = refill_cached(w.reader, w.bits);
    run.window = static_cast<uint64_t>(w.d.value) << 32 | w.bits.cache >> 32;
    run.range = w.d.range;
    run.owed = w.d.pending_bits;
    run.window_bits = 32;
    run.budget = w.budget;
    w.reader->cache = w.bits.cache << 32;
    w.reader->cache_bits = w.bits.cache_bits - 32;
}

// And back: the window's stream bits return to the front of the cache,
// which gives back whole bytes to the reader where they would not fit.
KQ_TARGET_V3 KQ_ALWAYS_INLINE void close_run(const PlaneWalkV3 &run, BitDecoderV3 &w) {
    BitReader &r = *w.reader;
    int32_t cache_bits = r.cache_bits;
    const int32_t over = cache_bits + run.window_bits - 64;
    if (over > 0) {
        const int32_t bytes = (over + 7) >> 3;
        r.byte_pos -= static_cast<std::size_t>(bytes);
        cache_bits -= bytes * 8;
    }
    w.bits.cache = run.window << 32 | r.cache >> run.window_bits;
    w.bits.cache_bits = cache_bits + run.window_bits;
    w.d.value = static_cast<uint32_t>(run.window >> 32);
    w.d.range = run.range;
    w.d.pending_bits = run.owed;
    w.budget = run.budget;
}

// The merged table of plane_model for every cband_si and plane, for the
// runs: built once, on first use.
struct PlaneModels {
    const uint16_t *v[32][16];
};
const uint16_t *const (*plane_models())[16] {
    static const PlaneModels models = [] {
        PlaneModels t{};
        for (int32_t m = 0; m < 32; ++m)
            for (int32_t p = 0; p < 16; ++p) t.v[m][p] = plane_model(m, p).probs;
        return t;
    }();
    return models.v;
}

template <int kChannels, bool kLimit>
KQ_TARGET_V3 bool walk_plane_v3(BitDecoderV3 &w, const LayerFrame &f, int32_t g, const GroupSpan &s,
                                int32_t p) {
    if (s.end <= s.start) return false;
    // Quads [first, last) lie whole in the span.
    const int32_t first = (s.base + s.start + 3) >> 2;
    const int32_t last = (s.base + s.end) >> 2;
    if (last <= first) return walk_plane_portable<kChannels, kLimit>(w, f, g, s, s.start, s.end, p);
    if (first * 4 - s.base > s.start &&
        walk_plane_portable<kChannels, kLimit>(w, f, g, s, s.start, first * 4 - s.base, p))
        return true;
    BsacState *const st = f.st;
    const SideInfo &side = *f.side;
    constexpr auto run_kernel =
        kChannels == 2 ? (kLimit ? kq_plane_walk_v3_stereo_limit : kq_plane_walk_v3_stereo)
                       : (kLimit ? kq_plane_walk_v3_mono_limit : kq_plane_walk_v3_mono);
    PlaneWalkV3 run;
    run.plane_floor = static_cast<uint32_t>(p) << 24;
    run.half = 1 << (p - 1);
    run.p = p;
    run.coef = &st->coef[0][0];
    run.spec0 = f.spectrum[0];
    run.spec1_offset = reinterpret_cast<const char *>(f.spectrum[kChannels - 1]) -
                       reinterpret_cast<const char *>(f.spectrum[0]);
    run.quad0 = st->quad[0];
    run.bound = st->quad_planes;
    run.reader = w.reader;
    run.band_quad0 = s.base >> 2;
    run.reach_add = 0x0101010101010101ull * static_cast<uint64_t>(128 - p);
    run.cband_info[0] = side.cband_info[0][g];
    run.cband_info[1] = side.cband_info[kChannels - 1][g];
    run.plane_models = plane_models();
    run.q = first;
    run.q_end = last;
    open_run(run, w);
    bool stop = false;
    for (;;) {
        const int32_t r = run_kernel(&run);
        if (r == kPlaneWalkV3Stop) {
            stop = true;
            break;
        }
        if (r == kPlaneWalkV3Done) break;
        // Quad q's bound is above the plane.
        const int32_t q = run.q;
        close_run(run, w);
        if (walk_plane_portable<kChannels, kLimit>(w, f, g, s, q * 4 - s.base, q * 4 + 4 - s.base,
                                                   p))
            return true;
        open_run(run, w);
        run.q = q + 1;
    }
    close_run(run, w);
    if (stop) return true;
    return last * 4 - s.base < s.end &&
           walk_plane_portable<kChannels, kLimit>(w, f, g, s, last * 4 - s.base, s.end, p);
}

}  // namespace

// The plane walk of the x86-64-v3 decoder: the one above, in place of the
// portable walk of bit_plane_walks.h, for each channel count and limit.
// The specialisations take the template's forced inlining into walks that
// carry no target of their own (they become x86-64-v3 code where
// decode_layers_v3 inlines them), so they carry none either; clang refuses
// to force an x86-64-v3 function into one without it.
namespace {
#define KQ_PLANE_WALK_V3(channels, limit)                                                      \
    template <>                                                                                \
    bool walk_plane<channels, limit, BitDecoderV3>(BitDecoderV3 & w, const LayerFrame &f,      \
                                                   int32_t g, const GroupSpan &s, int32_t p) { \
        return walk_plane_v3<channels, limit>(w, f, g, s, p);                                  \
    }
KQ_PLANE_WALK_V3(1, false)
KQ_PLANE_WALK_V3(1, true)
KQ_PLANE_WALK_V3(2, false)
KQ_PLANE_WALK_V3(2, true)
#undef KQ_PLANE_WALK_V3
}  // namespace
#endif

#if KQ_HAVE_TARGET_V3
KQ_TARGET_V3 void decode_layers_v3(const LayerFrame &f, BitReader &reader) {
    read_layers<BitDecoderV3>(f, reader);
}
#endif

void bsac_kernels_init_x86(BsacKernels *k, int32_t cpu_level) {
#if KQ_HAVE_TARGET_V3
    if (cpu_level == kCpuX86_64_V3) k->decode_layers = decode_layers_v3;
#else
    (void)k;
    (void)cpu_level;
#endif
}

}  // namespace kqbsac
