#!/usr/bin/env bash
# web-test.sh OUT.tsv FRAMES [KEYS]: builds the web page if needed (into
# $AFTERGLOW_WEB_BUILD, or build-web/), serves it on 127.0.0.1, runs it
# headless in Chromium with ?headless&frames=FRAMES&keys=KEYS and writes the
# trace (the --trace format) to OUT.tsv. FRAMES 0: no limit. Exits 0 when the
# run ended as asked (the end of the show, or FRAMES reached).
# AFTERGLOW_WEB_QUERY adds settings to the page's query (such as "stats").
set -euo pipefail

if [ $# -lt 2 ] || [ $# -gt 3 ]; then
    echo "usage: scripts/web-test.sh OUT.tsv FRAMES [KEYS]" >&2
    exit 2
fi
out="$1" frames="$2" keys="${3:-}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${AFTERGLOW_WEB_BUILD:-$root/build-web}"
page="$build/page"
if [ ! -f "$page/afterglow.wasm" ] || [ -n "$(find "$root/web" "$root"/{app,audio,video,act1,act2,platform,machine,kit,host} \
    -newer "$page/afterglow.wasm" -type f -print -quit)" ]; then
    "$root/scripts/web-build.sh" >/dev/null
fi

profile="$(mktemp -d)"
server_out="$profile/port"
cleanup() {
    [ -n "${browser:-}" ] && kill "$browser" 2>/dev/null || true
    [ -n "${server:-}" ] && kill "$server" 2>/dev/null || true
    wait 2>/dev/null || true
    # Chromium's helper processes may still be writing into the profile.
    for _ in $(seq 50); do
        rm -rf "$profile" 2>/dev/null && break
        sleep 0.1
    done
}
trap cleanup EXIT
# A page that never reports (it did not load, or it hangs) ends the test.
timeout="${AFTERGLOW_WEB_TIMEOUT:-900}"
timeout "$timeout" python3 "$root/web/serve.py" "$page" --trace "$out" >"$server_out" &
server=$!
for _ in $(seq 100); do
    [ -s "$server_out" ] && break
    sleep 0.1
done
port="$(head -n1 "$server_out")"
if [ -z "$port" ]; then
    echo "afterglow: the test's web server did not start (python3 web/serve.py)" >&2
    exit 1
fi

url="http://127.0.0.1:$port/index.html?headless&post"
[ "$frames" != 0 ] && url="$url&frames=$frames"
[ -n "$keys" ] && url="$url&keys=$keys"
[ -n "${AFTERGLOW_WEB_QUERY:-}" ] && url="$url&$AFTERGLOW_WEB_QUERY"
flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
    --disable-component-update --disable-sync --user-data-dir="$profile/chromium")
[ "$(id -u)" -eq 0 ] && flags+=(--no-sandbox)
chromium "${flags[@]}" "$url" >"$profile/chromium.log" 2>&1 &
browser=$!

set +e
wait "$server"
status=$?
set -e
server=
case "$status" in
0 | 3) exit 0 ;;
124)
    echo "afterglow: the web page reported nothing in ${timeout} s (AFTERGLOW_WEB_TIMEOUT)" >&2
    exit 1
    ;;
*)
    echo "afterglow: the web run ended with status $status" >&2
    exit 1
    ;;
esac
