// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include "bsac/layer_layout.h"
#include "tables/band_tables.h"

namespace kqbsac {
namespace {

// Runs sampling rates through build_band_tables at a frame length of 1024 and compares the filled
// BandTables with expected values. The first test takes rates that have offset tables, the second
// takes rates where both offset pointers stay null. has_band_tables must give the matching answer
// in both.
TEST(BandTables, RatesShareTablesAsSpecified) {
    struct Case {
        int32_t rate, sf_index, nlong, nshort, long_at_1, short_at_6;
    } cases[] = {
        {48000, 3, 49, 14, 4, 28}, {44100, 4, 49, 14, 4, 28},  {32000, 5, 51, 14, 4, 28},
        {24000, 6, 47, 15, 4, 24}, {22050, 7, 47, 15, 4, 24},  {16000, 8, 43, 15, 8, 24},
        {12000, 9, 43, 15, 8, 24}, {11025, 10, 43, 15, 8, 24}, {8000, 11, 40, 15, 12, 24},
    };
    for (const Case &c : cases) {
        BandTables b;
        build_band_tables(c.rate, 1024, &b);
        EXPECT_EQ(b.sf_index, c.sf_index) << c.rate;
        // The counts are asserted because they index the offset arrays below. Each array holds one
        // entry more than its band count, and that last entry is the end of the spectrum: 1024
        // long, 128 short.
        ASSERT_EQ(b.num_swb_long, c.nlong) << c.rate;
        ASSERT_EQ(b.num_swb_short, c.nshort) << c.rate;
        ASSERT_NE(b.swb_offset_long, nullptr);
        EXPECT_EQ(b.swb_offset_long[b.num_swb_long], 1024) << c.rate;
        EXPECT_EQ(b.swb_offset_short[b.num_swb_short], 128) << c.rate;
        EXPECT_EQ(b.swb_offset_long[1], c.long_at_1) << c.rate;
        EXPECT_EQ(b.swb_offset_short[6], c.short_at_6) << c.rate;
        for (int i = 0; i < b.num_swb_long; ++i)
            EXPECT_LT(b.swb_offset_long[i], b.swb_offset_long[i + 1]);
        EXPECT_TRUE(has_band_tables(c.rate));
        EXPECT_EQ(b.frame_len, 1024);
        EXPECT_EQ(b.short_len, 128);
    }
    // 32 kHz has 51 long bands where 48 kHz has 49, so its tail is pinned too: 960, 992, then 1024
    // from the loop above.
    BandTables b;
    build_band_tables(32000, 1024, &b);
    EXPECT_EQ(b.swb_offset_long[49], 960);
    EXPECT_EQ(b.swb_offset_long[50], 992);
}

TEST(BandTables, RatesWithoutTables) {
    for (int32_t rate : {96000, 88200, 64000, 7350, 44000}) {
        BandTables b;
        build_band_tables(rate, 1024, &b);
        EXPECT_EQ(b.swb_offset_long, nullptr) << rate;
        EXPECT_EQ(b.swb_offset_short, nullptr) << rate;
        EXPECT_FALSE(has_band_tables(rate));
    }
    // A null offset pointer does not mean an empty result: the index and band counts are still
    // filled in.
    BandTables b;
    build_band_tables(44000, 1024, &b);  // not in the rate table: index 3
    EXPECT_EQ(b.sf_index, 3);
    EXPECT_EQ(b.num_swb_long, 49);
    build_band_tables(64000, 1024, &b);
    EXPECT_EQ(b.sf_index, 2);
    EXPECT_EQ(b.num_swb_long, 47);
}

}  // namespace
}  // namespace kqbsac
