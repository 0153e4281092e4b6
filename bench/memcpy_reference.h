// memcpy_reference.h: the benchmarks' one yardstick, a fast memcpy of the
// 320 x 240 x 4 back buffer, and the memcpy_ratio counter of a benchmark
// measured against it: the benchmark's wall time per iteration over the
// copy's, the copy timed again right after each measurement, so that both
// see the machine as it was then. A benchmark that reports the ratio is
// registered with ->UseRealTime(), since the counter divides by the time
// Google Benchmark keeps (CPU time otherwise, in which a frame's work on
// other threads would read as free).
//
// Where the copy's source and destination lie matters a great deal: with
// the destination 16 bytes past a multiple of 4,096 after the source (as two
// heap vectors of this size often land) the C library's copy runs ten times
// slower on some processors. The reference therefore places both in one
// page-aligned block, times the copy at a set of distances modulo 4,096
// between them, and keeps the fastest.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace bench {

inline constexpr size_t kFrameBytes = 320 * 240 * 4;
inline constexpr size_t kPage = 4096;
// Destination minus source, modulo 4,096, tried for the reference.
inline constexpr size_t kOffsets[] = {0, 16, 32, 64, 128, 256, 512, 1024, 2048, 3072};

// Seconds of one copy: the median of 9 timed batches of `copies` copies.
inline double copy_seconds(uint8_t* to, const uint8_t* from, int copies) {
    std::vector<double> batches;
    for (int batch = 0; batch < 9; batch++) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < copies; i++) {
            std::memcpy(to, from, kFrameBytes);
            benchmark::DoNotOptimize(to);
            benchmark::ClobberMemory();
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        batches.push_back(took.count() / copies);
    }
    std::sort(batches.begin(), batches.end());
    return batches[batches.size() / 2];
}

// Seconds of one copy on the wall clock, over copies for at least `span`
// seconds together: long enough to see the share of the processor and of
// the caches the benchmark just had, where a median of short batches would
// pick the moments between interruptions.
inline double copy_wall_seconds(uint8_t* to, const uint8_t* from, double span) {
    const auto start = std::chrono::steady_clock::now();
    long copies = 0;
    std::chrono::duration<double> took{0.0};
    while (took.count() < span) {
        for (int i = 0; i < 50; i++) {
            std::memcpy(to, from, kFrameBytes);
            benchmark::DoNotOptimize(to);
            benchmark::ClobberMemory();
        }
        copies += 50;
        took = std::chrono::steady_clock::now() - start;
    }
    return took.count() / static_cast<double>(copies);
}

struct Reference {
    uint8_t* source = nullptr;
    uint8_t* destination = nullptr;
    size_t offset = 0;    // destination minus source, modulo 4,096
    double seconds = 0.0; // of one copy at that offset, at the start
};

// The fast copy's placement and time, measured at the first call.
inline Reference& memcpy_reference() {
    static Reference reference = [] {
        Reference r;
        const size_t span = (kFrameBytes + kPage - 1) / kPage * kPage;
        uint8_t* block = static_cast<uint8_t*>(std::aligned_alloc(kPage, 2 * span + kPage));
        r.source = block;
        std::memset(block, 0x5A, 2 * span + kPage); // every page touched before timing
        double best = 0.0;
        for (size_t offset : kOffsets) {
            uint8_t* destination = block + span + offset;
            const double seconds = copy_seconds(destination, r.source, 50);
            std::fprintf(stderr,
                         "memcpy reference: destination - source = %4zu mod 4096: %7.2f us\n",
                         offset, seconds * 1e6);
            if (best == 0.0 || seconds < best) {
                best = seconds;
                r.offset = offset;
                r.destination = destination;
            }
        }
        r.seconds = copy_seconds(r.destination, r.source, 500);
        return r;
    }();
    return reference;
}

// Reports, after the benchmark's loop, with the reference copy timed again
// now (copies for 20 ms on the wall clock):
//   memcpy_ratio  the benchmark's time per iteration over that copy's;
//   ref_us        that copy's time in microseconds;
//   ref_ratio     that copy's time over the copy's at the start of the
//                 process: near 1 on a quiet machine; well away from 1, the
//                 machine's load changed during the run, and the ratios of
//                 that stretch are not to be trusted.
inline void report_memcpy_ratio(benchmark::State& state) {
    Reference& r = memcpy_reference();
    const double now = copy_wall_seconds(r.destination, r.source, 0.02);
    state.counters["memcpy_ratio"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * now,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["ref_us"] = now * 1e6;
    state.counters["ref_ratio"] = now / r.seconds;
}

// The reference itself, timed as a benchmark beside the others; its
// memcpy_ratio is near 1, and `offset` shows the placement chosen.
inline void BM_MemcpyReference(benchmark::State& state) {
    const Reference& r = memcpy_reference();
    for (auto _ : state) {
        std::memcpy(r.destination, r.source, kFrameBytes);
        benchmark::DoNotOptimize(r.destination);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * int64_t(kFrameBytes));
    state.counters["offset"] = static_cast<double>(r.offset);
    report_memcpy_ratio(state);
}

} // namespace bench
