#!/usr/bin/env bash
# Installs what Afterglow needs, builds everything into build/ and runs every
# test, and again with AFTERGLOW_SIMD=sse2, as on a processor without AVX2;
# then builds the web page into build-web/ and checks it against the native
# program in headless Chromium; then builds again with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-asan/ and runs every test there too;
# then builds everything with clang as the fuzz build into build-clang/ (so
# that a construct only GCC takes fails here) and replays each fuzz target
# over its seed corpus. AFTERGLOW_BUILD names another folder for the first
# build (the others are that name with -web, -asan and -clang); AFTERGLOW_JOBS
# the number of parallel build jobs (default: every core).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${AFTERGLOW_BUILD:-$root/build}"
jobs="${AFTERGLOW_JOBS:-$(nproc)}"
"$root/scripts/setup.sh" test

# The web page's libxmp (Debian's source, built with Emscripten) builds beside
# the native build: its configure script runs one compiler at a time.
export AFTERGLOW_WEB_BUILD="${AFTERGLOW_WEB_BUILD:-$build-web}" AFTERGLOW_WEB_NATIVE="$build"
mkdir -p "$AFTERGLOW_WEB_BUILD"
"$root/scripts/web-setup.sh" >"$AFTERGLOW_WEB_BUILD/setup.log" 2>&1 &
web_setup=$!

cmake -S "$root" -B "$build" -DAFTERGLOW_TESTS=ON -DAFTERGLOW_BENCH=ON
cmake --build "$build" -j"$jobs"
"$root/scripts/check-format.sh"
"$root/scripts/check-symbols.sh" "$build"
ctest --test-dir "$build" --output-on-failure -j"$jobs"
# Again as on a processor without AVX2: the show's SSE2 paths, checked
# against the plain ones and the golden frames.
AFTERGLOW_SIMD=sse2 ctest --test-dir "$build" --output-on-failure -j"$jobs"

# The web page, built with Emscripten over the data files and the font of the
# first build, run headless in Chromium: its traces must be the native
# program's, boundary by boundary, through all of the first act and into the
# second, and on a path of keys to the end of the show; then played as a
# visitor would, in real time with WebAudio.
wait "$web_setup" || {
    cat "$AFTERGLOW_WEB_BUILD/setup.log" >&2
    exit 1
}
"$root/scripts/web-build.sh" >/dev/null
"$root/scripts/web-check.sh" 5710
"$root/scripts/web-check.sh" 0 200:space,400:down,410:down,500:up,2300:esc
"$root/scripts/web-play-test.sh"
"$root/scripts/web-page-test.sh"

cmake -S "$root" -B "$build-asan" -DAFTERGLOW_SANITIZE=ON -DAFTERGLOW_BENCH=OFF
cmake --build "$build-asan" -j"$jobs"
ctest --test-dir "$build-asan" --output-on-failure -j"$jobs"
AFTERGLOW_SIMD=sse2 ctest --test-dir "$build-asan" --output-on-failure -j"$jobs" -R 'Paths|Golden'

# The fuzz build (clang, libFuzzer, the sanitizers), each target replayed over
# its seed corpus: about a minute on six cores.
CC=clang CXX=clang++ cmake -S "$root" -B "$build-clang" -DAFTERGLOW_FUZZ=ON -DAFTERGLOW_SANITIZE=ON \
    -DAFTERGLOW_BENCH=OFF
cmake --build "$build-clang" -j"$jobs"
ctest --test-dir "$build-clang" --output-on-failure -j"$jobs" -R '_corpus$'
