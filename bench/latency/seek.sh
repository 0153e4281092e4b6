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
root="$(cd "$here/../.." && pwd)"
build="$root/build"
out=""
after="5 30 60"
cases="start seek"
sound=pulse
fragment=10
while [ $# -gt 0 ]; do
    case "$1" in
    --build) build="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    --after) after="$2"; shift 2 ;;
    --cases) cases="$2"; shift 2 ;;
    --sound) sound="$2"; shift 2 ;;
    --fragment) fragment="$2"; shift 2 ;;
    *) echo "seek.sh: unknown option $1 (see the head of the script)" >&2; exit 2 ;;
    esac
done
build="$(cd "$build" && pwd)" || exit 2
out="${out:-$build/latency-seek}"
mkdir -p "$out" && out="$(cd "$out" && pwd)"
bin="$build/afterglow"
tools="$build/bench/latency"
for t in "$bin" "$tools/latency_pa_rec"; do
    [ -x "$t" ] || { echo "seek.sh: no $t: build with -DAFTERGLOW_BENCH=ON first" >&2; exit 2; }
done
for c in xvfb-run xdotool pulseaudio pactl python3; do
    command -v "$c" >/dev/null || { echo "seek.sh: $c is missing (scripts/setup.sh, or apt-get install it)" >&2; exit 2; }
done
data="$build/data"
rate=70
listen=5 # seconds of sound checked after each real-time start

server_pid=""
stop_server() {
    [ -n "$server_pid" ] || return 0
    kill "$server_pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$server_pid" 2>/dev/null && kill -9 "$server_pid" 2>/dev/null
    wait "$server_pid" 2>/dev/null
    server_pid=""
}
trap stop_server EXIT
trap 'exit 130' INT TERM

d="$out/pa"
server_env=(PULSE_SERVER="unix:$d/native" XDG_RUNTIME_DIR="$d/run" HOME="$d/home")
start_pa() {
    rm -rf "$d" && mkdir -p "$d/run" "$d/state" "$d/home"
    cat >"$d/default.pa" <<PA
load-module module-null-sink sink_name=probe rate=44100 format=s16le channels=2 norewinds=1 sink_properties=device.description=probe
load-module module-native-protocol-unix auth-anonymous=1 socket=$d/native
set-default-sink probe
PA
    (
        export XDG_RUNTIME_DIR="$d/run" HOME="$d/home" XDG_CONFIG_HOME="$d/home/.config"
        export PULSE_STATE_PATH="$d/state" PULSE_RUNTIME_PATH="$d/run"
        exec pulseaudio -n -F "$d/default.pa" --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
            --disallow-exit --log-target="file:$d/pa.log" --log-level=info </dev/null >>"$d/pa.out" 2>&1
    ) &
    server_pid=$!
    for _ in $(seq 50); do
        env "${server_env[@]}" pactl info >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    echo "seek.sh: the private PulseAudio server did not start (see $d/pa.log)" >&2
    return 1
}

# one window run: NAME, seconds it lasts, seconds of play before Alt+Right
# (none: no key), the show's arguments
measure() {
    local name="$1" secs="$2" key_after="$3"
    shift 3
    local r="$out/runs/$name"
    rm -rf "$r" && mkdir -p "$r"
    echo pa >"$r/rec.txt"
    echo 44100 >"$r/monrate.txt"
    env "${server_env[@]}" "$tools/latency_pa_rec" probe.monitor 44100 $((secs + 4)) \
        "$r/mon.raw" "$r/mon.tsv" "$fragment" 2>"$r/rec.err" &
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
    [ "$status" -eq 3 ] || echo "seek.sh: $name: the show ended with status $status (see $r/show.out)" >&2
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

start_pa || exit 1
for c in $cases; do
    for n in $after; do
        case "$c" in
        start) measure "start-$n" $((listen + 2)) none --start $((n * rate)) \
            --max-frames $(((n + listen + 2) * rate)) ;;
        seek) measure "seek-$n" $((n + listen + 6)) "$n" --max-frames $(((n + 10 + listen + 4) * rate)) ;;
        *) echo "seek.sh: no case $c" >&2 ;;
        esac
    done
done
