#!/usr/bin/env bash
# The sound after a replay, on a private PulseAudio server with one null sink
# (as run.sh starts it): the show in a window under Xvfb at --rate 70, the
# sink's monitor recorded with timing, and for each point where a replay went
# on in real time (the kit's "R" line in AFTERGLOW_SYNC_LOG) a headless
# --start --wav of the same run as the reference. seek.py then says when the
# sought sample was played out at the sink after real time began, whether
# the music from there matches the reference 10 ms block by 10 ms block (no
# gap, nothing skipped), and delivered - heard of the syncs after it.
#   start-N   --start at N s of music in the window
#   seek-N    the show from its start, Alt+Right (10 s on) after N s of play
# Every server it starts it stops again, by process id.
#
#   bench/latency/seek.sh [--build DIR] [--out DIR] [--after "5 30 60"]
#                         [--cases "start seek"] [--sound pulse|sdl|none]
#                         [--fragment MS]
# --fragment  the recorder's fragment (default 10 ms); the null sink renders
#             in blocks no longer than the shortest latency asked of it, so a
#             long one (2000) leaves it its own long blocks, as a sink nobody
#             records would have
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/common.sh"
after="5 30 60"
cases="start seek"
sound=pulse
fragment=10
while [ $# -gt 0 ]; do
    case "$1" in
    --after) after="$2"; shift 2 ;;
    --cases) cases="$2"; shift 2 ;;
    --sound) sound="$2"; shift 2 ;;
    --fragment) fragment="$2"; shift 2 ;;
    *) shared_option "$@"; shift 2 ;;
    esac
done
set_folders latency-seek
need_built "$bin" "$tools/latency_pa_rec"
need_commands xvfb-run xdotool pulseaudio pactl python3
data="$build/data"
rate=70
listen=5 # seconds of sound checked after each real-time start

# one window run: NAME, seconds it lasts, seconds of play before Alt+Right
# (none: no key), the show's arguments
measure() {
    local name="$1" secs="$2" key_after="$3"
    shift 3
    local r="$out/runs/$name"
    rm -rf "$r" && mkdir -p "$r"
    record_pa "$r" $((secs + 4)) "$fragment"
    local recorder=$!
    sleep 1
    # under the virtual X server: the show, and Alt+Right typed into its
    # window `key_after` seconds after it came up
    (cd "$r" && env "${server_env[@]}" AFTERGLOW_SYNC_LOG="$r/sync.log" SDL_AUDIODRIVER=pulseaudio \
        KEY_AFTER="$key_after" timeout $((secs + 30)) xvfb-run -a -s "-ac -screen 0 1024x768x24" \
        bash -c 'if [ "$KEY_AFTER" != none ]; then
                     (xdotool search --sync --name Afterglow >/dev/null 2>&1; sleep "$KEY_AFTER"
                      xdotool key --window "$(xdotool search --name Afterglow | head -1)" alt+Right) &
                 fi
                 exec "$@"' show "$bin" --data "$data" --sound "$sound" --scale 1 --rate "$rate" "$@" \
        >"$r/show.out" 2>&1)
    local status=$?
    wait "$recorder"
    [ "$status" -eq 3 ] || echo "$me: $name: the show ended with status $status (see $r/show.out)" >&2
    local boundary
    for boundary in $(awk '$1 == "R" { print $3 }' "$r/sync.log" 2>/dev/null); do
        "$bin" --headless --data "$data" --rate "$rate" --start "$boundary" \
            --max-frames $((boundary + (listen + 2) * rate)) --wav "$r/ref_$boundary.wav" \
            >/dev/null 2>&1
    done
    echo "== $name"
    [ -f "$r/sync.log" ] || { echo "  no sync log (see $r/show.out)"; return; }
    python3 "$here/seek.py" "$r" "$listen" | sed 's/^/  /'
}

rm -rf "$out/pa"
start_pa "$out/pa" || exit 1
for c in $cases; do
    for n in $after; do
        case "$c" in
        start) measure "start-$n" $((listen + 2)) none --start $((n * rate)) \
            --max-frames $(((n + listen + 2) * rate)) ;;
        seek) measure "seek-$n" $((n + listen + 6)) "$n" --max-frames $(((n + 10 + listen + 4) * rate)) ;;
        *) echo "$me: no case $c" >&2 ;;
        esac
    done
done
