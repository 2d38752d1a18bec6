// SPDX-License-Identifier: BSD-2-Clause
// Separate decoder instances on many threads at once: every thread decodes
// its own stream (PNS streams among them) and gets the PCM that a decode of
// the same stream on one thread gives, wherever the output does not depend
// on the process-wide noise generator. Run under ThreadSanitizer by
// `make tsan`.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "../support/test_streams.h"

namespace {

constexpr int kThreads = 16;
constexpr int kRounds = 3;

struct Prepared {
    const kqtest::StreamSpec *spec;
    kqbsac::writer::EncodedStream stream;
    bool uses_noise;
    kqtest::HostDecode reference;
};

}  // namespace

TEST(Threads, SeparateInstancesDecodeAsOnOneThread) {
    std::vector<Prepared> streams;
    int noise_streams = 0;
    for (const kqtest::StreamSpec &spec : kqtest::test_stream_specs()) {
        std::string error;
        Prepared p{&spec, kqtest::encode_test_stream(spec, &error), false, {}};
        ASSERT_FALSE(p.stream.frames.empty()) << spec.name << ": " << error;
        const kqtest::StreamFeatures f = kqtest::stream_features(p.stream);
        ASSERT_EQ(f.bad_headers, 0) << spec.name;
        p.uses_noise = f.pns > 0;
        noise_streams += p.uses_noise;
        p.reference = kqtest::host_decode(p.stream.asc, p.stream.frames);
        ASSERT_EQ(p.reference.open_result, KQ_BSAC_OK) << spec.name;
        streams.push_back(std::move(p));
    }
    ASSERT_GE(noise_streams, 2);  // noise substitution runs on several threads at once
    ASSERT_GT(streams.size() - noise_streams, 2u);

    // Thread t decodes stream t mod count, through an output buffer of its
    // own size, kRounds times with a new instance each time.
    const int32_t capacities[] = {4096, 3000, 2048, 8192, 4095, 1000, 4};
    std::vector<std::vector<kqtest::HostDecode>> got(kThreads);
    std::vector<std::thread> pool;
    for (int t = 0; t < kThreads; ++t) {
        pool.emplace_back([&, t] {
            const Prepared &p = streams[static_cast<std::size_t>(t) % streams.size()];
            for (int r = 0; r < kRounds; ++r)
                got[t].push_back(
                    kqtest::host_decode(p.stream.asc, p.stream.frames, capacities[(t + r) % 7]));
        });
    }
    for (std::thread &th : pool) th.join();

    for (int t = 0; t < kThreads; ++t) {
        const Prepared &p = streams[static_cast<std::size_t>(t) % streams.size()];
        for (const kqtest::HostDecode &g : got[t]) {
            SCOPED_TRACE(std::string(p.spec->name) + " on thread " + std::to_string(t));
            EXPECT_EQ(g.results, p.reference.results);
            for (int32_t rc : g.results) EXPECT_EQ(rc, KQ_BSAC_OK);
            ASSERT_EQ(g.pcm.size(), p.reference.pcm.size());
            if (!p.uses_noise) {
                EXPECT_TRUE(g.pcm == p.reference.pcm);
            }
        }
    }
}
