// simd.h: which vector instructions the show's hot loops use. Every loop
// with a vector path keeps its plain one, and each path gives the same bytes.
// The plain loops are the show; the vector paths live in files of their own
// beside them (NAME_sse2.cpp and NAME_avx2.cpp, built for those instruction
// sets), declared in the folder's vectors.h.
#pragma once

// Whether this build has the vector files: x86 builds do, the web page's
// does not. A plain file calls them only under `if constexpr (SIMD_BUILT)`,
// so a build without them needs no definition of them.
#if (defined(__x86_64__) || defined(__i386__)) && !defined(AFTERGLOW_PLAIN_ONLY)
inline constexpr bool SIMD_BUILT = true;
#else
inline constexpr bool SIMD_BUILT = false;
#endif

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
