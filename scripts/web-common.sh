# web-common.sh: what the web page's test scripts share; sourced, not run.
# Sets root, build and page; web_page_built builds the page if it is missing
# or older than its sources; web_start_profile makes the browser's profile
# folder and the trap that stops the browser and server and removes it;
# chromium_flags holds Chromium's headless settings for that profile;
# web_serve_and_browse [--gzip] serves the page on a free port ($port) and
# starts headless Chromium with its DevTools port in $devtools.

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${AFTERGLOW_WEB_BUILD:-$root/build-web}"
page="$build/page"

web_page_built() {
    if [ ! -f "$page/afterglow.wasm" ] ||
        [ -n "$(find "$root/web" "$root"/{app,audio,video,act1,act2,platform,machine,kit,host} \
            -newer "$page/afterglow.wasm" -type f -print -quit)" ]; then
        "$root/scripts/web-build.sh" >/dev/null
    fi
}

web_cleanup() {
    [ -n "${browser:-}" ] && kill "$browser" 2>/dev/null || true
    [ -n "${server:-}" ] && kill "$server" 2>/dev/null || true
    wait 2>/dev/null || true
    # Chromium's helper processes may still be writing into the profile.
    for _ in $(seq 50); do
        rm -rf "$profile" 2>/dev/null && break
        sleep 0.1
    done
}

web_start_profile() {
    profile="$(mktemp -d)"
    trap web_cleanup EXIT
    chromium_flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
        --disable-component-update --disable-sync --user-data-dir="$profile/chromium")
    if [ "$(id -u)" -eq 0 ]; then chromium_flags+=(--no-sandbox); fi
}

web_serve_and_browse() {
    timeout 600 python3 "$root/web/serve.py" "$page" ${1:+"$1"} >"$profile/port" &
    server=$!
    for _ in $(seq 100); do
        [ -s "$profile/port" ] && break
        sleep 0.1
    done
    port="$(head -n1 "$profile/port")"
    # --disable-audio-output: Chromium plays into its own clocked null output, so
    # WebAudio runs at the real rate on a machine with no sound card or server.
    timeout 600 chromium "${chromium_flags[@]}" --disable-audio-output --remote-debugging-port=0 about:blank \
        >"$profile/chromium.log" 2>&1 &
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
}
