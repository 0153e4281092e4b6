#!/usr/bin/env bash
# Installs what Afterglow needs, builds everything into build/ and runs the
# show in a window. Arguments are passed on to afterglow (see --help).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build"
cmake --build "$root/build" -j"$(nproc)"
exec "$root/build/afterglow" "$@"
