#include <gtest/gtest.h>

#include <cmath>

#include "bsac/layer_layout.h"

namespace kqbsac {
namespace {

TEST(LayerBudget, TellingRows) {
    struct Case {
        int32_t rate, channels, k, bits;
    } cases[] = {
        {48000, 1, 0, 336}, {48000, 1, 1, 360}, {48000, 2, 0, 672}, {48000, 2, 1, 720},
        {44100, 2, 0, 736}, {44100, 2, 1, 784}, {32000, 1, 0, 512}, {32000, 1, 1, 544},
        {22050, 1, 0, 736}, {22050, 1, 1, 784}, {8000, 1, 0, 2048},
    };
    for (const Case &c : cases) {
        LayerInfo layers[kLayerRecords];
        build_layer_budget(c.rate, c.channels, 1024, layers);
        EXPECT_EQ(layers[c.k].budget_bits, c.bits) << c.rate << " ch" << c.channels << " k" << c.k;
    }
}

// Every record against the double-precision formula, and the structure
// members zeroed even when the records held data before.
TEST(LayerBudget, AllRecordsMatchFormulaAndClearStructure) {
    for (int32_t rate : {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000}) {
        for (int32_t ch : {1, 2}) {
            LayerInfo layers[kLayerRecords];
            for (LayerInfo &l : layers) l = LayerInfo{7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
            build_layer_budget(rate, ch, 1024, layers);
            for (int k = 0; k < kLayerRecords; ++k) {
                const double q = std::floor(1024.0 * (16000.0 + 1000.0 * k) / rate);
                const int32_t expect = static_cast<int32_t>(std::floor(q / 8.0)) * 8 * ch;
                ASSERT_EQ(layers[k].budget_bits, expect) << rate << " " << ch << " " << k;
                const LayerInfo &l = layers[k];
                EXPECT_EQ(l.group | l.spec_end | l.cband_end | l.sfb_end | l.last_in_cband |
                              l.start_bit | l.si_bits | l.leftover_bits | l.segment_pos,
                          0);
            }
        }
    }
}

}  // namespace
}  // namespace kqbsac
