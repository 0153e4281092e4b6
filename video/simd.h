// simd.h: which vector instructions the show's hot loops use. Every loop
// with a vector path keeps its plain one, and each path gives the same bytes.
#pragma once

enum SimdPath {
    SIMD_PLAIN = 0, // plain C++, one pixel at a time
    SIMD_SSE2 = 1,  // 128-bit vectors, every x86-64 processor
    SIMD_AVX2 = 2   // 256-bit vectors, where the processor has them
};

// The path in use: the best the processor has, or the one named by the
// environment variable AFTERGLOW_SIMD (plain, sse2 or avx2), never more
// than the processor has. Chosen at the first call.
SimdPath simd_path(void);
// The best path this processor and build can run.
SimdPath simd_best(void);
// Uses `path` from now on (held to simd_best()); for tests and benchmarks.
void simd_force(SimdPath path);
// "plain", "sse2" or "avx2".
const char* simd_name(SimdPath path);
