#!/usr/bin/env bash
# web-page-test.sh [SHOTS_DIR [GROUP...]]: the page as visitors meet it, in
# headless Chromium (web/page-test.js): at 390x844, 844x390, 960x720 and
# 1920x1080 the start screen, the whole 4:3 picture, the controls, the touch
# keys and the end screen (screenshots into SHOTS_DIR, default a temporary
# folder that is removed); the display's rate, pictures on the canvas, sound
# through a stall of the main thread; the errors of a blocked .wasm and of
# WebAssembly turned off; the first frame over a 10 Mbit/s link (served
# compressed, as a web host would). GROUP
# "controls" checks pause and mute through the run core's host keys.
# Builds the page first when it is missing or older than its sources.
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/web-common.sh"
web_page_built
web_start_profile
shots="${1:-$profile/shots}"
[ $# -gt 0 ] && shift
web_serve_and_browse --gzip
node --experimental-websocket "$root/web/page-test.js" "$devtools" "http://127.0.0.1:$port/index.html" \
    "$shots" "$@"
