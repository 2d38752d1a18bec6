// SPDX-License-Identifier: BSD-2-Clause
// Helpers shared by the benchmarks: a real-time factor counter and a small
// deterministic random source.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <ctime>

namespace kqbsac::bench {

// CPU time of the calling thread in seconds.
inline double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Real-time factor of a benchmark loop: construct it just before the loop
// and call done() just after; it adds the counter "xRT", the seconds of
// audio decoded per second of CPU time, for iterations that each cover
// `samples` samples per channel at `rate` Hz, and with `frames` (frames per
// iteration) given, "us_per_frame", the CPU time of one frame.
class RealTimeFactor {
public:
    RealTimeFactor(double samples, double rate, double frames = 0)
        : audio_seconds_(samples / rate), frames_(frames), start_(thread_cpu_seconds()) {}
    void done(benchmark::State &state) const {
        const double cpu = thread_cpu_seconds() - start_;
        const double iterations = static_cast<double>(state.iterations());
        if (cpu > 0) state.counters["xRT"] = audio_seconds_ * iterations / cpu;
        if (frames_ > 0 && iterations > 0)
            state.counters["us_per_frame"] = cpu * 1e6 / (frames_ * iterations);
    }

private:
    double audio_seconds_;
    double frames_;
    double start_;
};

// xorshift32: the same sequence on every run and platform.
struct Rng {
    uint32_t s = 0x12345678u;
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    // Uniform in [0, n).
    uint32_t below(uint32_t n) { return static_cast<uint32_t>((uint64_t{next()} * n) >> 32); }
};

}  // namespace kqbsac::bench
