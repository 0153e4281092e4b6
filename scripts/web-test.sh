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
. "$(dirname "${BASH_SOURCE[0]}")/web-common.sh"
web_page_built
web_start_profile
server_out="$profile/port"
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
chromium "${chromium_flags[@]}" "$url" >"$profile/chromium.log" 2>&1 &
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
