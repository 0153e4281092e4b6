#!/usr/bin/env bash
# web-play-test.sh: plays the web page in headless Chromium as a visitor
# would (a click starts it, with WebAudio) and checks that the real-time path
# works: pictures come, the sound queued to WebAudio is heard, and the kit
# releases the music's syncs as their rows are heard, in the first act and,
# after a key, in the second. Builds the page first when it is missing or
# older than its sources. Exits 0 when all of that happened, each within a
# minute (AFTERGLOW_WEB_TIMEOUT seconds); AFTERGLOW_WEB_QUERY is the page's
# query.
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/web-common.sh"
web_page_built
web_start_profile

port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
timeout 300 python3 -m http.server "$port" --bind 127.0.0.1 --directory "$page" >/dev/null 2>&1 &
server=$!
# --disable-audio-output: Chromium plays into its own clocked null output, so
# WebAudio runs at the real rate on a machine with no sound card or server.
timeout 300 chromium "${chromium_flags[@]}" --disable-audio-output --remote-debugging-port=0 about:blank >"$profile/chromium.log" 2>&1 &
browser=$!
for _ in $(seq 100); do
    [ -s "$profile/chromium/DevToolsActivePort" ] && break
    sleep 0.1
done
devtools="$(head -n1 "$profile/chromium/DevToolsActivePort" 2>/dev/null || true)"
if [ -z "$devtools" ]; then
    echo "afterglow: headless Chromium did not start; see its log: $(tail -n1 "$profile/chromium.log")" >&2
    exit 1
fi
for _ in $(seq 100); do
    python3 -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1:$port/')" 2>/dev/null && break
    sleep 0.1
done

a=Module.afterglow
wait_s="${AFTERGLOW_WEB_TIMEOUT:-60}"
url="http://127.0.0.1:$port/index.html${AFTERGLOW_WEB_QUERY:+?$AFTERGLOW_WEB_QUERY}"
set +e
node --experimental-websocket "$root/web/shoot.js" "$devtools" "$url" \
    "until:$wait_s:typeof $a === 'object' && $a.waiting" click \
    "until:$wait_s:$a.presented > 0 && $a.audioHeard() > 0 && $a.syncsHeard >= 2" \
    "eval:window.syncsBeforeKey = $a.syncsHeard" "key: " \
    "until:$wait_s:$a.syncsHeard >= window.syncsBeforeKey + 2" \
    "eval:[$a.presented, $a.syncsHeard, $a.audioHeard()]" >"$profile/play.log" 2>&1
status=$?
set -e
grep -v '^page:' "$profile/play.log" >&2 || true
if [ "$status" -ne 0 ]; then
    echo "afterglow: the page did not play as it should (above: what it did not do)" >&2
    exit 1
fi
echo "afterglow: the page played: pictures, sound heard and syncs released in both acts"
