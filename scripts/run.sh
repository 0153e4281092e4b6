#!/usr/bin/env bash
# Installs what building Afterglow needs, builds only the program and its
# data into build/ (no tests, no benchmarks) and runs the show in a window.
# Arguments are passed on to afterglow (see --help).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh" run
cmake -S "$root" -B "$root/build" -DAFTERGLOW_TESTS=OFF -DAFTERGLOW_BENCH=OFF >/dev/null
cmake --build "$root/build" -j"${AFTERGLOW_JOBS:-$(nproc)}" --target afterglow afterglow_data afterglow_cards
exec "$root/build/afterglow" "$@"
