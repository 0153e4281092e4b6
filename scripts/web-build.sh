#!/usr/bin/env bash
# Builds the web page into $AFTERGLOW_WEB_BUILD (default build-web/): the
# tools and libxmp first (web-setup.sh), then a native build for the data
# files, the text font and the native program the web check compares with
# (in native/ of that folder, or the build folder $AFTERGLOW_WEB_NATIVE),
# then the page itself: built in wasm/, its files in page/. Prints the
# page's folder.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${AFTERGLOW_WEB_BUILD:-$root/build-web}"
jobs="$(nproc)"
[ "$jobs" -gt 8 ] && jobs=8
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"

mkdir -p "$build"
"$root/scripts/setup.sh" >&2
"$root/scripts/web-setup.sh" >&2

native="${AFTERGLOW_WEB_NATIVE:-$build/native}"
if [ ! -f "$native/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$native" -DAFTERGLOW_TESTS=OFF -DAFTERGLOW_BENCH=OFF >"$build/native.log" 2>&1
fi &&
    cmake --build "$native" -j"$jobs" --target afterglow_data afterglow_machine afterglow afterglow_share \
        >>"$build/native.log" 2>&1 || {
    echo "afterglow: the native build of the data files failed; see $build/native.log" >&2
    exit 1
}
emcmake cmake -S "$root" -B "$build/wasm" -DCMAKE_BUILD_TYPE=Release -DAFTERGLOW_NATIVE_BUILD="$native" \
    -DXMP_PREFIX="$build/deps/libxmp" -DAFTERGLOW_PAGE_DIR="$build/page" >"$build/page.log" 2>&1 &&
    cmake --build "$build/wasm" -j"$jobs" >>"$build/page.log" 2>&1 || {
    echo "afterglow: the web build failed; see $build/page.log" >&2
    exit 1
}
echo "$build/page"
