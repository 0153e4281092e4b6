// simd.cpp: the choice of vector path, once per program.
#include "video/simd.h"

#include <cstdlib>
#include <cstring>

// Picks the vector path from build, processor and environment; simd_path settles it on its first
// call unless simd_force has already done so.
static SimdPath chosenPath;
static bool chosen = false;

SimdPath simd_best(void) {
#if defined(__x86_64__) || defined(__i386__)
    if (!SIMD_BUILT)
        return SIMD_PLAIN;
    if (__builtin_cpu_supports("avx2"))
        return SIMD_AVX2;
#if defined(__SSE2__)
    // The compiler already assumes SSE2 here, so no run-time check is needed.
    return SIMD_SSE2;
#else
    if (__builtin_cpu_supports("sse2"))
        return SIMD_SSE2;
#endif
#endif
    return SIMD_PLAIN;
}

void simd_force(SimdPath path) {
    SimdPath best = simd_best();
    // Relies on the enum's ascending order: SIMD_AVX2 (2) where the best is SIMD_SSE2 (1) stores
    // 1.
    chosenPath = path > best ? best : path;
    chosen = true;
}

SimdPath simd_path(void) {
    if (!chosen) {
        SimdPath path = simd_best();
        const char* wanted = std::getenv("AFTERGLOW_SIMD");
        if (wanted != nullptr) {
            if (std::strcmp(wanted, "plain") == 0)
                path = SIMD_PLAIN;
            else if (std::strcmp(wanted, "sse2") == 0)
                path = SIMD_SSE2;
        }
        // Any other value, "avx2" included, leaves the best path; simd_force lowers "sse2" to
        // plain where SSE2 cannot run.
        simd_force(path);
    }
    return chosenPath;
}

const char* simd_name(SimdPath path) {
    switch (path) {
    case SIMD_SSE2:
        return "sse2";
    case SIMD_AVX2:
        return "avx2";
    default:
        return "plain";
    }
}
