#!/usr/bin/env bash
# Installs what Afterglow needs, builds everything into build/ and runs every
# test; then builds again with AddressSanitizer and UndefinedBehaviorSanitizer
# into build-asan/ and runs every test there too.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"
"$root/scripts/setup.sh"

cmake -S "$root" -B "$root/build"
cmake --build "$root/build" -j"$jobs"
ctest --test-dir "$root/build" --output-on-failure -j"$jobs"

cmake -S "$root" -B "$root/build-asan" -DAFTERGLOW_SANITIZE=ON -DAFTERGLOW_BENCH=OFF
cmake --build "$root/build-asan" -j"$jobs"
ctest --test-dir "$root/build-asan" --output-on-failure -j"$jobs"
