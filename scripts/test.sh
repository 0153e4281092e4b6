#!/usr/bin/env bash
# Installs what Afterglow needs, builds everything into build/ and runs every
# test; then builds again with AddressSanitizer and UndefinedBehaviorSanitizer
# into build-asan/ and runs every test there too. AFTERGLOW_BUILD names another
# folder for the first build (the second is that name with -asan);
# AFTERGLOW_JOBS the number of parallel build jobs (default: every core). The
# tests run once more with AFTERGLOW_SIMD=sse2, as on a processor without AVX2.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${AFTERGLOW_BUILD:-$root/build}"
jobs="${AFTERGLOW_JOBS:-$(nproc)}"
"$root/scripts/setup.sh" test

cmake -S "$root" -B "$build" -DAFTERGLOW_TESTS=ON -DAFTERGLOW_BENCH=ON
cmake --build "$build" -j"$jobs"
ctest --test-dir "$build" --output-on-failure -j"$jobs"
# Again as on a processor without AVX2: the show's SSE2 paths, checked
# against the plain ones and the golden frames.
AFTERGLOW_SIMD=sse2 ctest --test-dir "$build" --output-on-failure -j"$jobs"

cmake -S "$root" -B "$build-asan" -DAFTERGLOW_SANITIZE=ON -DAFTERGLOW_BENCH=OFF
cmake --build "$build-asan" -j"$jobs"
ctest --test-dir "$build-asan" --output-on-failure -j"$jobs"
AFTERGLOW_SIMD=sse2 ctest --test-dir "$build-asan" --output-on-failure -j"$jobs" -R 'Paths|Golden'

