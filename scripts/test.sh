#!/usr/bin/env bash
# Installs what Afterglow needs, builds everything into build/ and runs every
# test; then builds again with AddressSanitizer and UndefinedBehaviorSanitizer
# into build-asan/ and runs every test there too. AFTERGLOW_BUILD names another
# folder for the first build (the second is that name with -asan).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${AFTERGLOW_BUILD:-$root/build}"
jobs="$(nproc)"
"$root/scripts/setup.sh"

cmake -S "$root" -B "$build"
cmake --build "$build" -j"$jobs"
ctest --test-dir "$build" --output-on-failure -j"$jobs"

cmake -S "$root" -B "$build-asan" -DAFTERGLOW_SANITIZE=ON -DAFTERGLOW_BENCH=OFF
cmake --build "$build-asan" -j"$jobs"
ctest --test-dir "$build-asan" --output-on-failure -j"$jobs"
