// SPDX-License-Identifier: BSD-2-Clause
// Lazy set-up of the decoding state, rate control and reset: values are
// checked before anything is allocated, the set-up runs once and survives a
// failed attempt without allocating twice, and reset returns the state of a
// fresh stream in the same buffers.
#include <gtest/gtest.h>

#include <cstring>

#include "../support/decoder_fixture.h"
#include "api/instance.h"
#include "common/alloc.h"
#include "kqbsac.h"

using kqtest::bsac_asc;
using kqtest::bsac_asc_pce;
using kqtest::Decoder;

namespace {
// The tests open a decoder and use KQ_BSAC_decoder_set_config with a rate to trigger the set-up,
// since that needs no coded frames. They then read the instance's own fields and the allocation
// counter to see what was built, kept or cleared. Forced allocation failures interrupt the set-up
// at each of its steps. The reset tests cover a handle that was only opened and one whose state
// was filled with leftovers by hand, so they depend on the internal field names as well as on the
// public interface.
constexpr int kIdx44100 = 4, kIdx48000 = 3, kIdx32000 = 5;
}

// The target must lie between 16 and 64, both included, and must not exceed the limit: 63/64 fails
// on the second rule, 100/65 and 20/15 on the first. The limit has no such ceiling, as 100/40
// passes. The last case would turn into -1 as a signed number and must be refused as well.
TEST(SetConfig, RateValues) {
    struct Case {
        uint32_t limit, target;
        int32_t result;
    };
    const Case cases[] = {
        {64, 64, KQ_BSAC_OK},         {16, 16, KQ_BSAC_OK},
        {100, 40, KQ_BSAC_OK},        {63, 64, KQ_BSAC_ERR_VALUE},
        {100, 65, KQ_BSAC_ERR_VALUE}, {20, 15, KQ_BSAC_ERR_VALUE},
        {20, 0, KQ_BSAC_ERR_VALUE},   {0xFFFFFFFFu, 0xFFFFFFFFu, KQ_BSAC_ERR_VALUE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.limit << "/" << c.target);
        Decoder d;
        ASSERT_EQ(d.open({bsac_asc(kIdx44100, 2)}), KQ_BSAC_OK);
        // Taken after the open, so that the open's own allocations are not counted.
        const long before = kqbsac::mem_allocation_count();
        const KQ_BSAC_RateConfig rc{c.limit, c.target};
        EXPECT_EQ(KQ_BSAC_decoder_set_config(d.h, &rc, KQ_BSAC_CONFIG_RATE), c.result);
        if (c.result == KQ_BSAC_OK) {
            EXPECT_EQ(d.h->initialized, 1);
            // Of the two values, the target is the one the decoding state is checked for; it is
            // unsigned in the caller's record and signed in the state.
            EXPECT_EQ(d.h->state.target_rate, static_cast<int32_t>(c.target));
        } else {  // refused before anything was set up
            EXPECT_EQ(d.h->initialized, 0);
            EXPECT_EQ(kqbsac::mem_allocation_count(), before);
        }
    }
}

TEST(SetConfig, IdsAndNullPointers) {
    Decoder d;
    ASSERT_EQ(d.open({bsac_asc(kIdx44100, 2)}), KQ_BSAC_OK);
    const KQ_BSAC_RateConfig rc{32, 32};
    // The rate record is valid, so only the id can be the reason for the refusal.
    EXPECT_EQ(KQ_BSAC_decoder_set_config(d.h, &rc, 2), KQ_BSAC_ERR_CONFIG_ID);
    EXPECT_EQ(KQ_BSAC_decoder_set_config(d.h, &rc, -1), KQ_BSAC_ERR_CONFIG_ID);
    EXPECT_EQ(KQ_BSAC_decoder_set_config(d.h, &rc, KQ_BSAC_CONFIG_NONE), KQ_BSAC_OK);
    EXPECT_EQ(d.h->initialized, 0);  // id 0 changes nothing
    EXPECT_EQ(KQ_BSAC_decoder_set_config(nullptr, &rc, KQ_BSAC_CONFIG_RATE), KQ_BSAC_ERR_ARG);
    EXPECT_EQ(KQ_BSAC_decoder_set_config(d.h, nullptr, KQ_BSAC_CONFIG_RATE), KQ_BSAC_ERR_ARG);
    // A null record is refused even for id 0, which has no use for its contents.
    EXPECT_EQ(KQ_BSAC_decoder_set_config(d.h, nullptr, KQ_BSAC_CONFIG_NONE), KQ_BSAC_ERR_ARG);
    // 0 is the target of a decoder that was given no rate. SetConfig.RateValues shows that a
    // caller cannot ask for it.
    EXPECT_EQ(d.h->state.target_rate, 0);
}

TEST(SetUp, BuildsTheStreamStateOnce) {
    Decoder d;
    ASSERT_EQ(d.open({bsac_asc(kIdx44100, 2)}), KQ_BSAC_OK);
    const long before = kqbsac::mem_allocation_count();
    const KQ_BSAC_RateConfig rc{48, 24};
    ASSERT_EQ(KQ_BSAC_decoder_set_config(d.h, &rc, KQ_BSAC_CONFIG_RATE), KQ_BSAC_OK);
    // staging, 2 x PCM, 2 x overlap, the segment buffer
    EXPECT_EQ(kqbsac::mem_allocation_count() - before, 6);

    // A reference into the instance, not a copy: the checks after the second set_config see the
    // new target through it.
    const kqbsac::DecoderState &s = d.h->state;
    EXPECT_EQ(d.h->staging.capacity, 2048);
    EXPECT_EQ(s.bsac.segments.capacity, 2048);
    for (int ch = 0; ch < 2; ++ch) {
        ASSERT_NE(s.pcm[ch], nullptr);
        ASSERT_NE(s.overlap[ch], nullptr);
        // The overlap has to start at zero because the first frame's output is added to it;
        // leftover values would be heard. ASSERT stops at the first bad sample instead of
        // reporting up to 1024 of them.
        for (int i = 0; i < 1024; ++i) {
            ASSERT_EQ(s.pcm[ch][i], 0);
            ASSERT_EQ(s.overlap[ch][i], 0);
        }
    }
    EXPECT_EQ(s.frame_len, 1024);
    EXPECT_EQ(s.header.frame_len, 1024);
    EXPECT_EQ(s.header.sampling_rate, 44100);
    EXPECT_EQ(s.header.config_sf_index, kIdx44100);
    EXPECT_EQ(s.header.channels, 2);
    EXPECT_EQ(s.bands.sf_index, 4);
    EXPECT_EQ(s.bands.num_swb_long, 49);
    // 1024 x 16000 / 44100 = 371.5 bits per channel: 46 bytes, 2 channels.
    EXPECT_EQ(s.bsac.layers[0].budget_bits, 736);
    // Each further layer adds 1 kbit/s per channel: 1024 x 17000 / 44100 = 394.7 bits, cut to 49
    // whole bytes or 392 bits, which makes 784 for two channels.
    EXPECT_EQ(s.bsac.layers[1].budget_bits, 784);

    // A second set_config only changes the target.
    const long after = kqbsac::mem_allocation_count();
    // This target differs from the first one, so the check below can tell a stored value from an
    // ignored call.
    const KQ_BSAC_RateConfig rc2{64, 64};
    ASSERT_EQ(KQ_BSAC_decoder_set_config(d.h, &rc2, KQ_BSAC_CONFIG_RATE), KQ_BSAC_OK);
    EXPECT_EQ(kqbsac::mem_allocation_count(), after);
    EXPECT_EQ(s.target_rate, 64);
}

TEST(SetUp, ChannelsOfAProgramConfiguration) {
    struct Case {
        std::vector<uint8_t> asc;
        int channels;
    };
    const Case cases[] = {
        {bsac_asc_pce(kIdx48000, 0, 1, 0), 2},
        {bsac_asc_pce(kIdx48000, 1, 0, 0), 1},
        {bsac_asc(kIdx32000, 1), 1},
    };
    for (const Case &c : cases) {
        Decoder d;
        ASSERT_EQ(d.open({c.asc}), KQ_BSAC_OK);
        const KQ_BSAC_RateConfig rc{16, 16};
        ASSERT_EQ(KQ_BSAC_decoder_set_config(d.h, &rc, KQ_BSAC_CONFIG_RATE), KQ_BSAC_OK);
        EXPECT_EQ(d.h->state.header.channels, c.channels);
        // A mono stream leaves the second channel's pointers null, so code that walks the buffers
        // must go by the channel count. Comparing two booleans checks both directions.
        EXPECT_EQ(d.h->state.pcm[1] != nullptr, c.channels == 2);
        EXPECT_EQ(d.h->state.overlap[1] != nullptr, c.channels == 2);
    }
}

// Whichever allocation of the set-up fails, a second attempt completes it
// without allocating anything twice.
TEST(SetUp, FailedAttemptIsResumed) {
    for (int n = 1; n <= 6; ++n) {
        SCOPED_TRACE(n);
        Decoder d;
        ASSERT_EQ(d.open({bsac_asc(kIdx44100, 2)}), KQ_BSAC_OK);
        const long before = kqbsac::mem_allocation_count();
        const KQ_BSAC_RateConfig rc{32, 32};
        kqbsac::mem_fail_nth_allocation(n);
        // The first allocation reports its failure as ERR_MEMORY, the five after it as ERR_INIT.
        EXPECT_EQ(KQ_BSAC_decoder_set_config(d.h, &rc, KQ_BSAC_CONFIG_RATE),
                  n == 1 ? KQ_BSAC_ERR_MEMORY : KQ_BSAC_ERR_INIT);
        kqbsac::mem_fail_nth_allocation(0);
        EXPECT_EQ(d.h->initialized, 0);
        // The target is stored only once the set-up has succeeded, so a failed call leaves the old
        // value in place.
        EXPECT_EQ(d.h->state.target_rate, 0);
        ASSERT_EQ(KQ_BSAC_decoder_set_config(d.h, &rc, KQ_BSAC_CONFIG_RATE), KQ_BSAC_OK);
        // Counted over both attempts. With n = 4 the first attempt gets three buffers and the
        // second adds the other three; starting over would give 3 + 6 = 9.
        EXPECT_EQ(kqbsac::mem_allocation_count() - before, 6);
        EXPECT_EQ(d.h->state.target_rate, 32);
    }
}

TEST(Reset, BeforeAnySetUpChangesNothing) {
    Decoder d;
    ASSERT_EQ(d.open({bsac_asc(kIdx44100, 2)}), KQ_BSAC_OK);
    const long before = kqbsac::mem_allocation_count();
    // With nothing set up there is nothing to clear, and reset succeeds without starting the
    // set-up itself.
    EXPECT_EQ(KQ_BSAC_decoder_reset(d.h), KQ_BSAC_OK);
    EXPECT_EQ(d.h->initialized, 0);
    EXPECT_EQ(d.h->staging.buf, nullptr);
    EXPECT_EQ(d.h->state.pcm[0], nullptr);
    EXPECT_EQ(kqbsac::mem_allocation_count(), before);
    EXPECT_EQ(KQ_BSAC_decoder_reset(nullptr), KQ_BSAC_ERR_ARG);
}

TEST(Reset, ReturnsToAFreshStreamInTheSameBuffers) {
    Decoder d;
    ASSERT_EQ(d.open({bsac_asc(kIdx48000, 2)}), KQ_BSAC_OK);
    const KQ_BSAC_RateConfig rc{40, 30};
    ASSERT_EQ(KQ_BSAC_decoder_set_config(d.h, &rc, KQ_BSAC_CONFIG_RATE), KQ_BSAC_OK);

    // Leave traces of decoding behind, as earlier frames and calls would.
    kqbsac::DecoderState &s = d.h->state;
    for (int ch = 0; ch < 2; ++ch) {
        for (int i = 0; i < 1024; ++i) {
            // Starting at 1000 leaves no sample at zero beforehand, so each zero found after the
            // reset was written by it.
            s.overlap[ch][i] = 1000 + i;
            s.pcm[ch][i] = static_cast<int16_t>(i);
            s.spectrum[ch][i] = 7;
        }
    }
    s.header.prev_window_shape = 1;
    // None of these values is the one expected after the reset, so a field that is left out shows
    // up.
    s.bsac.layout_cache.top_layer = 12;
    s.bsac.layout_cache.base_band = 3;
    s.bsac.layout_cache.structure_window_sequence = 2;
    s.bsac.layout_cache.offsets_window_sequence = 2;
    s.bsac.layout_cache.max_sfb = 40;
    s.bsac.layout_cache.base_layer_count = 9;
    s.bsac.base_layer_count = 9;
    s.side.ms_used[5] = 1;
    s.side.scalefactor[1][7] = 99;
    s.bsac.layers[3].start_bit = 1234;
    // Spoils the band table, so finding 49 again proves that the reset rebuilds it and does not
    // merely keep it.
    s.bands.num_swb_long = 0;
    uint8_t *staging = d.h->staging.buf;
    // A consistent picture of an interrupted call: the pending frame starts at 100 and is 200
    // bytes long, so it ends at 300, where pos and end stand.
    d.h->staging.pos = 300;
    d.h->staging.end = 300;
    d.h->frames_pending = 1;
    d.h->pending_frame = staging + 100;
    d.h->pending_len = 200;
    d.h->pcm_pending = 1;
    d.h->pcm_resume = 750;
    // Kept for comparison: the reset must clear the buffers in place, and equal pointers together
    // with an equal allocation count show that none was replaced.
    const int16_t *pcm0 = s.pcm[0];
    const int32_t *ov1 = s.overlap[1];

    const long before = kqbsac::mem_allocation_count();
    ASSERT_EQ(KQ_BSAC_decoder_reset(d.h), KQ_BSAC_OK);
    EXPECT_EQ(kqbsac::mem_allocation_count(), before);

    // The handle stays set up, but the rate limit of 30 is dropped; a caller who wants it after a
    // reset must set it again.
    EXPECT_EQ(d.h->initialized, 1);
    EXPECT_EQ(s.target_rate, 0);
    EXPECT_EQ(s.pcm[0], pcm0);
    EXPECT_EQ(s.overlap[1], ov1);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 1024; ++i) ASSERT_EQ(s.overlap[ch][i], 0);
    EXPECT_EQ(s.header.prev_window_shape, 0);
    // The cache is emptied with -1 and not 0, because 0 is itself a valid layer, band and window
    // sequence and could pass for a match.
    EXPECT_EQ(s.bsac.layout_cache.top_layer, -1);
    EXPECT_EQ(s.bsac.layout_cache.base_band, -1);
    EXPECT_EQ(s.bsac.layout_cache.structure_window_sequence, -1);
    EXPECT_EQ(s.bsac.layout_cache.offsets_window_sequence, -1);
    EXPECT_EQ(s.bsac.layout_cache.max_sfb, -1);
    EXPECT_EQ(s.bsac.layout_cache.base_layer_count, 0);
    EXPECT_EQ(s.bsac.base_layer_count, 0);
    EXPECT_EQ(s.header.sampling_rate, 48000);
    EXPECT_EQ(s.header.channels, 2);
    EXPECT_EQ(s.side.ms_used[5], 0);
    EXPECT_EQ(s.side.scalefactor[1][7], 0);
    // The last coefficient of the second channel, so a clear that stops short is noticed.
    EXPECT_EQ(s.spectrum[1][1023], 0);
    EXPECT_EQ(s.bsac.layers[3].start_bit, 0);
    // 1024 x 16000 / 48000 = 341.3 bits, cut to 42 bytes or 336 bits per channel, times two
    // channels.
    EXPECT_EQ(s.bsac.layers[0].budget_bits, 672);  // 48 kHz stereo, layer 0
    EXPECT_EQ(s.bands.num_swb_long, 49);
    EXPECT_EQ(d.h->staging.buf, staging);
    EXPECT_EQ(d.h->staging.capacity, 2048);
    EXPECT_EQ(d.h->staging.pos, 0);
    EXPECT_EQ(d.h->frames_pending, 0);
    // pending_frame points into the staging buffer, so it has to go together with the positions;
    // otherwise the next call could decode bytes of the old stream.
    EXPECT_EQ(d.h->pending_frame, nullptr);
    EXPECT_EQ(d.h->pending_len, 0);
    EXPECT_EQ(d.h->pcm_pending, 0);
    EXPECT_EQ(d.h->pcm_resume, 0);
}
