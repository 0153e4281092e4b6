// simd_paths.h: the vector paths a test checks against the plain path: those
// from SSE2 up to the one in use (which AFTERGLOW_SIMD can hold down, as on a
// processor without AVX2), each forced for the life of a PathScope.
#pragma once

#include <vector>

#include "video/simd.h"

inline std::vector<SimdPath> vector_paths() {
    static const SimdPath top = simd_path();
    std::vector<SimdPath> paths;
    for (SimdPath path : {SIMD_SSE2, SIMD_AVX2})
        if (path <= top)
            paths.push_back(path);
    return paths;
}

// Uses `path` until the scope ends, then the path in use before.
class PathScope {
  public:
    explicit PathScope(SimdPath path) : saved_(simd_path()) { simd_force(path); }
    ~PathScope() { simd_force(saved_); }
    PathScope(const PathScope&) = delete;
    PathScope& operator=(const PathScope&) = delete;

  private:
    SimdPath saved_;
};
