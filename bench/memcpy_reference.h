// memcpy_reference.h: the benchmarks' one yardstick, a fast memcpy of the
// 320 x 240 x 4 back buffer, and the memcpy_ratio counter of a benchmark
// measured against it in the same process.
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

struct Reference {
    uint8_t* source = nullptr;
    uint8_t* destination = nullptr;
    size_t offset = 0;    // destination minus source, modulo 4,096
    double seconds = 0.0; // of one copy at that offset
};

// The fast copy's placement and time, measured at the first call.
inline const Reference& memcpy_reference() {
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

// Reports memcpy_ratio, the benchmark's time per iteration over the
// reference copy's.
inline void report_memcpy_ratio(benchmark::State& state) {
    state.counters["memcpy_ratio"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * memcpy_reference().seconds,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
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
