// SPDX-License-Identifier: BSD-2-Clause
// Every entry of the decoder's kernels table, for this processor's level,
// called on its own against the baseline's entry: the same inputs, the same
// outputs to the bit, and not one byte written outside its buffers, which
// sit between canary bytes. The layer decoding runs on the frames of the
// frozen streams, clean and with bits flipped, each frame's bytes ending
// where an unreadable page begins; the transforms, the
// windowing and the dequantisation on random values up to their largest
// inputs. (On a processor with only the baseline both sides run the same
// code, and the canaries still guard it.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "../support/baseline.h"
#include "../support/stream_state.h"
#include "bsac/layered_decoder.h"
#include "common/cpu_level.h"
#include "frame/decoder_state.h"
#include "frame/frame_header_parser.h"

namespace kqbsac {
namespace {

// The entries this test knows: a new one changes the table's size and
// stops the build here until it has its case below.
static_assert(sizeof(Kernels) == 6 * sizeof(void (*)()));

constexpr std::size_t kCanaryBytes = 64;
constexpr uint8_t kCanary = 0xA5;

// A T between two runs of canary bytes, constructed in place.
template <class T>
class Guarded {
public:
    Guarded() : bytes_(new uint8_t[kCanaryBytes + sizeof(T) + kCanaryBytes + alignof(T)]) {
        std::memset(bytes_.get(), kCanary, kCanaryBytes + sizeof(T) + kCanaryBytes + alignof(T));
        uint8_t *p = bytes_.get() + kCanaryBytes;
        p += (alignof(T) - reinterpret_cast<std::uintptr_t>(p) % alignof(T)) % alignof(T);
        before_ = p - kCanaryBytes;
        value_ = new (p) T();
    }
    ~Guarded() { value_->~T(); }
    Guarded(const Guarded &) = delete;
    Guarded &operator=(const Guarded &) = delete;

    T &operator*() { return *value_; }
    T *get() { return value_; }
    // True while no byte around the value has changed.
    bool intact() const {
        const uint8_t *after = reinterpret_cast<const uint8_t *>(value_) + sizeof(T);
        for (std::size_t i = 0; i < kCanaryBytes; ++i)
            if (before_[i] != kCanary || after[i] != kCanary) return false;
        return true;
    }

private:
    std::unique_ptr<uint8_t[]> bytes_;
    uint8_t *before_ = nullptr;
    T *value_ = nullptr;
};

// N values of T, zero to begin with.
template <class T, std::size_t N>
struct Values {
    T v[N] = {};
};
template <class T, std::size_t N>
using GuardedArray = Guarded<Values<T, N>>;

struct Levels {
    Kernels base, native;
    Levels() {
        kernels_init(&base, kCpuBaseline);
        kernels_init(&native, detect_cpu_level());
    }
};

// Bytes placed so that their last one is the last before an unreadable
// page: a read of one byte past them faults. Canaries see only writes, and
// the sanitizers do not see the loads of assembly.
class PageEndBytes {
public:
    PageEndBytes()
        : page_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))),
          map_(mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1,
                    0)) {
        if (map_ != MAP_FAILED && mprotect(bytes() + page_, page_, PROT_NONE) != 0) {
            munmap(map_, 2 * page_);
            map_ = MAP_FAILED;
        }
    }
    ~PageEndBytes() {
        if (map_ != MAP_FAILED) munmap(map_, 2 * page_);
    }
    PageEndBytes(const PageEndBytes &) = delete;
    PageEndBytes &operator=(const PageEndBytes &) = delete;

    bool usable() const { return map_ != MAP_FAILED; }
    // A copy of v that ends at the unreadable page (null past a page).
    const uint8_t *place(const std::vector<uint8_t> &v) {
        if (v.size() > page_) return nullptr;
        uint8_t *p = bytes() + page_ - v.size();
        std::memcpy(p, v.data(), v.size());
        return p;
    }

private:
    uint8_t *bytes() const { return static_cast<uint8_t *>(map_); }
    std::size_t page_;
    void *map_;
};

// The layered decoding's records of one side, each guarded.
struct LayerSide {
    Guarded<FrameHeader> h;
    Guarded<SideInfo> side;
    Guarded<BsacState> st;
    GuardedArray<int32_t, kMaxChannels * kFrameLen> spectrum;

    LayerSide(const FrameHeader &header, const LayerInfo budget[kLayerRecords]) {
        *h = header;
        std::memcpy((*st).layers, budget, sizeof(*st).layers);
    }
    int32_t (*spec())[kFrameLen] { return reinterpret_cast<int32_t(*)[kFrameLen]>((*spectrum).v); }
    bool intact() const { return h.intact() && side.intact() && st.intact() && spectrum.intact(); }
};

std::vector<std::string> baseline_names() {
    std::vector<std::string> names;
    std::ifstream list(testing::baseline_dir() + "/streams.txt");
    for (std::string line; std::getline(list, line);) {
        std::istringstream fields(line);
        std::string name;
        if (fields >> name && name[0] != '#') names.push_back(name);
    }
    return names;
}

// How a case changes a frozen frame before both levels decode it, and the
// target rates it decodes it at.
struct LayerCase {
    const char *name;
    // Changes frame f of a stream (bits flipped, the tail cut off).
    void (*damage)(std::vector<uint8_t> &frame, std::size_t f, std::mt19937 &rng);
    // Every target rate from the lowest layer up, instead of the top only.
    bool every_rate;
};

// Decodes every frame of every frozen stream, changed as the case says,
// with both levels' layer decoding and compares what they leave: the
// spectra, the side information, every coefficient's and quad's walk state,
// the quad bounds and the arithmetic decoder. Each target rate below the
// top stops the walks at other layers' ends, so that their stops on the
// budget land on other decodes. Returns the frames compared.
int64_t compare_layer_decoding(const LayerCase &c) {
    const Levels k;
    const std::vector<std::string> names = baseline_names();
    EXPECT_FALSE(names.empty());
    std::mt19937 rng(21);
    PageEndBytes input;
    EXPECT_TRUE(input.usable());
    if (!input.usable()) return 0;
    int64_t compared = 0;
    for (const std::string &name : names) {
        testing::BaselineStream s;
        EXPECT_TRUE(testing::load_baseline(name, &s)) << name;
        auto setup = testing::fresh_stream_state(s.sampling_rate, s.channels);
        LayerSide base(setup->header, setup->bsac.layers),
            native(setup->header, setup->bsac.layers);
        for (std::size_t f = 0; f < s.frames.size(); ++f) {
            std::vector<uint8_t> frame = s.frames[f];
            c.damage(frame, f, rng);
            const uint8_t *const bytes = input.place(frame);
            if (!bytes) {
                ADD_FAILURE() << name << " frame " << f << ": more than a page";
                return compared;
            }
            // The top layer of the frame as its header gives it (damage may
            // change it; each side reads its own).
            int32_t top = 0;
            for (int32_t rate = kBaseLayerKbps;; ++rate) {
                Status got[2];
                LayerSide *sides[2] = {&base, &native};
                const Kernels *tables[2] = {&k.base, &k.native};
                for (int i = 0; i < 2; ++i) {
                    LayerSide &d = *sides[i];
                    BitReader r;
                    EXPECT_EQ(bit_reader_init(&r, bytes, frame.size()), 0);
                    got[i] =
                        parse_frame_header(d.h.get(), d.side.get(), setup->tns, setup->bands, r);
                    top = (*d.h).top_layer + kBaseLayerKbps;
                    if (got[i] == Status::kOk)
                        got[i] = decode_bsac_layers(tables[i]->bsac, c.every_rate ? rate : top,
                                                    d.h.get(), d.side.get(), d.st.get(),
                                                    setup->bands, d.spec(), r);
                }
                const std::string where = std::string(c.name) + ": " + name + " frame " +
                                          std::to_string(f) + " rate " + std::to_string(rate);
                EXPECT_EQ(got[0], got[1]) << where;
                EXPECT_TRUE(base.intact()) << where << ": baseline wrote outside its records";
                EXPECT_TRUE(native.intact()) << where << ": wrote outside its records";
                if (got[0] == Status::kOk && got[1] == Status::kOk) {
                    const BsacState &a = *base.st, &b = *native.st;
                    const bool same =
                        std::memcmp((*base.spectrum).v, (*native.spectrum).v,
                                    sizeof(*base.spectrum).v) == 0 &&
                        std::memcmp((*base.side).scalefactor, (*native.side).scalefactor,
                                    sizeof(*base.side).scalefactor) == 0 &&
                        std::memcmp(a.coef, b.coef, sizeof a.coef) == 0 &&
                        std::memcmp(a.quad, b.quad, sizeof a.quad) == 0 &&
                        std::memcmp(a.quad_planes, b.quad_planes, sizeof a.quad_planes) == 0 &&
                        a.arith.value == b.arith.value && a.arith.range == b.arith.range &&
                        a.arith.pending_bits == b.arith.pending_bits;
                    EXPECT_TRUE(same) << where;
                    if (!same) return compared;
                    ++compared;
                }
                if (!c.every_rate || rate >= top) break;
            }
        }
    }
    return compared;
}

const LayerCase kLayerCases[] = {
    {"clean and every third frame with bits flipped",
     [](std::vector<uint8_t> &frame, std::size_t f, std::mt19937 &rng) {
         // A few bits flipped behind the first bytes.
         if (f % 3 == 2)
             for (int n = 0; n < 4; ++n) frame[2 + rng() % (frame.size() - 2)] ^= 1u << (rng() % 8);
     },
     false},
    {"every target rate", [](std::vector<uint8_t> &, std::size_t, std::mt19937 &) {}, true},
    {"the tail of every frame overwritten",
     [](std::vector<uint8_t> &frame, std::size_t f, std::mt19937 &rng) {
         // The last 1 to 40 bytes, where the last walks read and refill
         // byte by byte, replaced by ones or by noise.
         const std::size_t n = std::min<std::size_t>(1 + f % 40, frame.size() - 2);
         for (std::size_t i = frame.size() - n; i < frame.size(); ++i)
             frame[i] = f % 2 ? 0xFF : static_cast<uint8_t>(rng());
     },
     false},
};

TEST(KernelsCheckasm, LayerDecodingOfEveryFrozenFrame) {
    for (const LayerCase &c : kLayerCases) EXPECT_GT(compare_layer_decoding(c), 100) << c.name;
}

// Random values whose magnitudes reach 2^bits.
std::vector<int32_t> random_values(std::mt19937 &rng, std::size_t n, int bits) {
    std::uniform_int_distribution<int32_t> d(-(1 << bits), 1 << bits);
    std::vector<int32_t> v(n);
    for (int32_t &x : v) x = d(rng);
    return v;
}

// One transform of both levels on 40 random blocks of N values each.
template <std::size_t N>
void compare_transform(const char *name, ImdctKernel base, ImdctKernel native, std::mt19937 &rng) {
    for (int trial = 0; trial < 40; ++trial) {
        const std::vector<int32_t> in = random_values(rng, N, 8 + trial % 20);
        GuardedArray<int32_t, N> a, b;
        std::memcpy((*a).v, in.data(), sizeof(*a).v);
        std::memcpy((*b).v, in.data(), sizeof(*b).v);
        base((*a).v);
        native((*b).v);
        ASSERT_EQ(std::memcmp((*a).v, (*b).v, sizeof(*a).v), 0) << name << " " << trial;
        ASSERT_TRUE(a.intact() && b.intact()) << name << " " << trial;
    }
}

TEST(KernelsCheckasm, InverseTransforms) {
    const Levels k;
    std::mt19937 rng(22);
    compare_transform<kShortLen>("imdct_short", k.base.synthesis.imdct_short,
                                 k.native.synthesis.imdct_short, rng);
    compare_transform<kFrameLen>("imdct_long", k.base.synthesis.imdct_long,
                                 k.native.synthesis.imdct_long, rng);
}

TEST(KernelsCheckasm, WindowingEverySequenceAndShape) {
    const Levels k;
    std::mt19937 rng(23);
    // Spectra and overlaps whose PCM lies within 16 bits, reaches past them
    // now and then, and mostly lies past them (the saturation).
    int64_t inside = 0, clipped = 0;
    for (const int bits : {16, 19, 22})
        for (int32_t seq = 0; seq < 4; ++seq)
            for (int32_t shapes = 0; shapes < 4; ++shapes) {
                const std::vector<int32_t> y = random_values(rng, kFrameLen, bits);
                const std::vector<int32_t> ov = random_values(rng, kFrameLen, bits);
                GuardedArray<int16_t, kFrameLen> pcm_a, pcm_b;
                GuardedArray<int32_t, kFrameLen> ov_a, ov_b;
                std::memcpy((*ov_a).v, ov.data(), sizeof(*ov_a).v);
                std::memcpy((*ov_b).v, ov.data(), sizeof(*ov_b).v);
                k.base.synthesis.window(y.data(), (*pcm_a).v, (*ov_a).v, seq, shapes & 1,
                                        shapes >> 1);
                k.native.synthesis.window(y.data(), (*pcm_b).v, (*ov_b).v, seq, shapes & 1,
                                          shapes >> 1);
                const std::string where = std::to_string(bits) + " bits, sequence " +
                                          std::to_string(seq) + " shapes " + std::to_string(shapes);
                ASSERT_EQ(std::memcmp((*pcm_a).v, (*pcm_b).v, sizeof(*pcm_a).v), 0) << where;
                ASSERT_EQ(std::memcmp((*ov_a).v, (*ov_b).v, sizeof(*ov_a).v), 0) << where;
                ASSERT_TRUE(pcm_a.intact() && pcm_b.intact() && ov_a.intact() && ov_b.intact())
                    << where;
                for (const int16_t v : (*pcm_a).v)
                    ++(v == INT16_MAX || v == INT16_MIN ? clipped : inside);
            }
    // Both the plain and the saturating conversion were compared.
    EXPECT_GT(inside, 10000);
    EXPECT_GT(clipped, 10000);
}

// Every count from none to a whole frame, at every alignment of the bytes.
TEST(KernelsCheckasm, InterleavingAnyCountAndAlignment) {
    const Levels k;
    std::mt19937 rng(26);
    std::vector<int16_t> left(kFrameLen), right(kFrameLen);
    for (int i = 0; i < kFrameLen; ++i) {
        left[i] = static_cast<int16_t>(rng());
        right[i] = static_cast<int16_t>(rng());
    }
    for (int32_t count : {0, 1, 15, 16, 17, 31, 33, 100, 1023, 1024}) {
        for (int misalign = 0; misalign < 4; ++misalign) {
            GuardedArray<uint8_t, 4 * kFrameLen + 4> a, b;
            k.base.synthesis.interleave(left.data(), right.data(), (*a).v + misalign, count);
            k.native.synthesis.interleave(left.data(), right.data(), (*b).v + misalign, count);
            const std::string where =
                "count " + std::to_string(count) + " misalign " + std::to_string(misalign);
            ASSERT_EQ(std::memcmp((*a).v, (*b).v, sizeof(*a).v), 0) << where;
            ASSERT_TRUE(a.intact() && b.intact()) << where;
            // Least significant byte first, left then right.
            const uint8_t *out = (*b).v + misalign;
            for (int32_t i = 0; i < count; ++i) {
                const auto sample = [&](int at) {
                    return static_cast<int16_t>(out[at] | out[at + 1] << 8);
                };
                ASSERT_EQ(sample(4 * i), left[i]) << where << " at " << i;
                ASSERT_EQ(sample(4 * i + 2), right[i]) << where << " at " << i;
            }
            for (std::size_t i = misalign + 4 * static_cast<std::size_t>(count); i < sizeof(*b).v;
                 ++i)
                ASSERT_EQ((*b).v[i], 0) << where << ": wrote past the samples";
        }
    }
}

TEST(KernelsCheckasm, DequantiseBandsOfEveryWidth) {
    const Levels k;
    std::mt19937 rng(24);
    // Every band width of the band tables is a multiple of four up to 96;
    // each band is the whole guarded buffer.
    for (int32_t width = 4; width <= 96; width += 4) {
        for (int trial = 0; trial < 8; ++trial) {
            // Mostly small values, as frames have, and now and then large ones:
            // all of a band, or a few among small ones (the extremes too).
            std::vector<int32_t> in = random_values(rng, width, trial % 4 == 0 ? 13 : 3);
            if (trial % 4 == 1) {
                const int32_t large[] = {64, -64, 65, 1000, -8191, INT32_MAX, INT32_MIN};
                for (int n = 0; n < 1 + width / 16; ++n)
                    in[rng() % width] = large[rng() % std::size(large)];
            }
            const int32_t sf = static_cast<int32_t>(rng() % 600) - 200;
            Guarded<Values<int32_t, 96>> ga, gb;
            int32_t *pa = (*ga).v + 96 - width, *pb = (*gb).v + 96 - width;
            std::memcpy(pa, in.data(), width * sizeof(int32_t));
            std::memcpy(pb, in.data(), width * sizeof(int32_t));
            // One band at the end of the buffer.
            const int16_t offset[2] = {static_cast<int16_t>(96 - width), 96};
            k.base.dequantize.dequantize_bands((*ga).v, offset, 1, &sf, nullptr);
            k.native.dequantize.dequantize_bands((*gb).v, offset, 1, &sf, nullptr);
            const std::string where =
                "width " + std::to_string(width) + " sf " + std::to_string(sf);
            ASSERT_EQ(std::memcmp((*ga).v, (*gb).v, sizeof(*ga).v), 0) << where;
            ASSERT_TRUE(ga.intact() && gb.intact()) << where;
            for (int32_t i = 0; i < 96 - width; ++i)
                ASSERT_EQ((*gb).v[i], 0) << where << ": wrote before its band";
        }
    }
}

// A window of many bands in one call: each band its own scalefactor, the
// bands that skip says left untouched, nothing written outside the bands.
TEST(KernelsCheckasm, DequantiseAWindowsBandsWithSkips) {
    const Levels k;
    std::mt19937 rng(25);
    const int16_t offset[] = {0,   4,   8,   12,  16,  24,  32,  44,  56,  72,  88,  120,
                              152, 184, 216, 248, 280, 344, 408, 472, 536, 600, 664, 1000};
    constexpr int32_t kBands = static_cast<int32_t>(std::size(offset)) - 1;
    for (int trial = 0; trial < 16; ++trial) {
        std::vector<int32_t> in = random_values(rng, kFrameLen, trial % 4 == 0 ? 13 : 3);
        for (int n = 0; n < 20; ++n) in[rng() % kFrameLen] = static_cast<int32_t>(rng());
        int32_t sf[kBands];
        uint8_t skip[kBands];
        for (int32_t b = 0; b < kBands; ++b) {
            sf[b] = static_cast<int32_t>(rng() % 300) - 50;
            skip[b] = rng() % 3 == 0 ? 1 : 0;
        }
        const uint8_t *const masks[] = {nullptr, skip};
        for (const uint8_t *mask : masks) {
            GuardedArray<int32_t, kFrameLen> a, b;
            std::memcpy((*a).v, in.data(), sizeof(*a).v);
            std::memcpy((*b).v, in.data(), sizeof(*b).v);
            k.base.dequantize.dequantize_bands((*a).v, offset, kBands, sf, mask);
            k.native.dequantize.dequantize_bands((*b).v, offset, kBands, sf, mask);
            const std::string where =
                "trial " + std::to_string(trial) + (mask ? " with skips" : " without skips");
            ASSERT_EQ(std::memcmp((*a).v, (*b).v, sizeof(*a).v), 0) << where;
            ASSERT_TRUE(a.intact() && b.intact()) << where;
            for (int32_t band = 0; band < kBands; ++band) {
                if (!mask || !mask[band]) continue;
                for (int32_t i = offset[band]; i < offset[band + 1]; ++i)
                    ASSERT_EQ((*b).v[i], in[i]) << where << ": skipped band " << band;
            }
            for (int32_t i = offset[kBands]; i < kFrameLen; ++i)
                ASSERT_EQ((*b).v[i], in[i]) << where << ": past the last band";
        }
    }
}

}  // namespace
}  // namespace kqbsac
