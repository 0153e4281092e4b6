#!/usr/bin/env bash
# Builds the web page into $AFTERGLOW_WEB_BUILD (default build-web/): the
# tools and libxmp first (web-setup.sh), then a native build of the data
# generator for the data files and the text font, then the page itself in
# page/ of that folder. Prints the page's folder.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${AFTERGLOW_WEB_BUILD:-$root/build-web}"
jobs="$(nproc)"
[ "$jobs" -gt 8 ] && jobs=8
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"

mkdir -p "$build"
"$root/scripts/setup.sh" >&2
"$root/scripts/web-setup.sh" >&2

cmake -S "$root" -B "$build/native" -DAFTERGLOW_TESTS=OFF -DAFTERGLOW_BENCH=OFF >"$build/native.log" 2>&1 &&
    cmake --build "$build/native" -j"$jobs" --target afterglow_data >>"$build/native.log" 2>&1 || {
    echo "afterglow: the native build of the data files failed; see $build/native.log" >&2
    exit 1
}
emcmake cmake -S "$root/web" -B "$build/page" -DAFTERGLOW_NATIVE_BUILD="$build/native" \
    -DXMP_PREFIX="$build/deps/libxmp" >"$build/page.log" 2>&1 &&
    cmake --build "$build/page" -j"$jobs" >>"$build/page.log" 2>&1 || {
    echo "afterglow: the web build failed; see $build/page.log" >&2
    exit 1
}
echo "$build/page"
