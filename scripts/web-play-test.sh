#!/usr/bin/env bash
# web-play-test.sh: plays the web page in headless Chromium as a visitor
# would (a click starts it, with WebAudio) and checks that the real-time path
# works: the show runs at the display's measured refresh, pictures come and
# reach the canvas, the sound queued to WebAudio is heard, and the kit
# releases the music's syncs as their rows are heard, in the first act and,
# after a key, in the second. Builds the page first when it is missing or
# older than its sources. Exits 0 when all of that happened, each within a
# minute (AFTERGLOW_WEB_TIMEOUT seconds); AFTERGLOW_WEB_QUERY is the page's
# query.
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/web-common.sh"
web_page_built
web_start_profile

web_serve_and_browse

a=Module.afterglow
wait_s="${AFTERGLOW_WEB_TIMEOUT:-60}"
url="http://127.0.0.1:$port/index.html${AFTERGLOW_WEB_QUERY:+?$AFTERGLOW_WEB_QUERY}"
set +e
node --experimental-websocket "$root/web/shoot.js" "$devtools" "$url" \
    "until:$wait_s:typeof $a === 'object' && $a.waiting" click \
    "until:$wait_s:$a.presented > 0 && $a.audioHeard() > 0 && $a.syncsHeard >= 2" \
    "until:$wait_s:$a.rate >= 20 && $a.rate <= 400 && $a.drawn > 0" \
    "until:$wait_s:(() => { const c = document.getElementById('screen'); const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data; return d.some((v, i) => i % 4 !== 3 && v > 0); })()" \
    "eval:window.syncsBeforeKey = $a.syncsHeard" "key: " \
    "until:$wait_s:$a.syncsHeard >= window.syncsBeforeKey + 2" \
    "eval:[$a.rate, $a.presented, $a.drawn, $a.unshown, $a.syncsHeard, $a.audioHeard()]" >"$profile/play.log" 2>&1
status=$?
set -e
grep -v '^page:' "$profile/play.log" >&2 || true
if [ "$status" -ne 0 ]; then
    echo "afterglow: the page did not play as it should (above: what it did not do)" >&2
    exit 1
fi
echo "afterglow: the page played: at the display's rate, pictures on the canvas, sound heard and syncs released in both acts"
