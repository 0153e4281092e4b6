#!/usr/bin/env bash
# web-page-test.sh [SHOTS_DIR [GROUP...]]: the page as visitors meet it, in
# headless Chromium (web/page-test.js): at 390x844, 844x390, 960x720 and
# 1920x1080 the start screen, the whole 4:3 picture, the controls, the touch
# keys and the end screen (screenshots into SHOTS_DIR, default a temporary
# folder that is removed); the display's rate, pictures on the canvas, sound
# through a stall of the main thread; the errors of a blocked .wasm and of
# WebAssembly turned off; the first frame over a 10 Mbit/s link (served
# compressed, as a web host would); pause and mute through the run core's
# host keys; a seek landing on the native program's picture at the boundary
# sought (GROUP: one of them alone, as web/page-test.js names them).
# Builds the page first when it is missing or older than its sources, and
# the native program ($AFTERGLOW_WEB_NATIVE, as web-check.sh has it).
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/web-common.sh"
web_page_built
native="${AFTERGLOW_WEB_NATIVE:-$build/native}"
cmake --build "$native" -j"$(($(nproc) > 8 ? 8 : $(nproc)))" --target afterglow >>"$build/native.log" 2>&1 || {
    echo "afterglow: the native build failed; see $build/native.log" >&2
    exit 1
}
web_start_profile
shots="${1:-$profile/shots}"
[ $# -gt 0 ] && shift
web_serve_and_browse --gzip
AFTERGLOW_NATIVE="$native/afterglow" node --experimental-websocket "$root/web/page-test.js" "$devtools" \
    "http://127.0.0.1:$port/index.html" "$shots" "$@"
