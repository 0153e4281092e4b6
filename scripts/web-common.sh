# web-common.sh: what the web page's test scripts share; sourced, not run.
# Sets root, build and page; web_page_built builds the page if it is missing
# or older than its sources; web_start_profile makes the browser's profile
# folder and the trap that stops the browser and server and removes it;
# chromium_flags holds Chromium's headless settings for that profile.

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
