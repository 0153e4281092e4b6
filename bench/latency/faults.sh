#!/usr/bin/env bash
# The sound server failing under the show, on a private PulseAudio server
# with one null sink (as run.sh starts it), the show in a window under Xvfb
# on the click module:
#   restart     --sound pulse; the server stopped at 10 s and started again
#               on the same socket 3 s later
#   pulse-loss  --sound pulse; the server killed at 10 s for good
#   sdl-loss    --sound sdl; the server killed at 10 s for good
# For each: the show's lines on its error stream, and the syncs after the
# fault set against the beat they kept before it (analyze.py beat); after a
# restart also delivered - heard on the new server, from a recording of its
# sink started when it is up. Every server it starts it stops again, by
# process id.
#
#   bench/latency/faults.sh [--build DIR] [--out DIR] [--secs N] [--cases "restart ..."]
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$root/build"
out=""
secs=30
cases="restart pulse-loss sdl-loss"
while [ $# -gt 0 ]; do
    case "$1" in
    --build) build="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    --secs) secs="$2"; shift 2 ;;
    --cases) cases="$2"; shift 2 ;;
    *) echo "faults.sh: unknown option $1 (see the head of the script)" >&2; exit 2 ;;
    esac
done
build="$(cd "$build" && pwd)" || exit 2
out="${out:-$build/latency-faults}"
mkdir -p "$out" && out="$(cd "$out" && pwd)"
bin="$build/afterglow"
tools="$build/bench/latency"
for t in "$bin" "$tools/latency_click_module" "$tools/latency_pa_rec"; do
    [ -x "$t" ] || { echo "faults.sh: no $t: build with -DAFTERGLOW_BENCH=ON first" >&2; exit 2; }
done
for c in xvfb-run pulseaudio pactl python3; do
    command -v "$c" >/dev/null || { echo "faults.sh: $c is missing (scripts/setup.sh, or apt-get install it)" >&2; exit 2; }
done

server_pid=""
stop_server() { # SIGTERM, or SIGKILL with "kill"
    [ -n "$server_pid" ] || return 0
    kill "-${1:-TERM}" "$server_pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$server_pid" 2>/dev/null && kill -9 "$server_pid" 2>/dev/null
    wait "$server_pid" 2>/dev/null
    server_pid=""
}
trap stop_server EXIT
trap 'exit 130' INT TERM

data="$out/data"
rm -rf "$data" && cp -rL "$build/data" "$data" && "$tools/latency_click_module" "$data/dnb7.xm" || {
    echo "faults.sh: could not make the click module in $data" >&2
    exit 2
}

d="$out/pa"
server_env=(PULSE_SERVER="unix:$d/native" XDG_RUNTIME_DIR="$d/run" HOME="$d/home")
start_pa() { # on the same socket each time
    mkdir -p "$d/run" "$d/state" "$d/home"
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
    echo "faults.sh: the private PulseAudio server did not start (see $d/pa.log)" >&2
    return 1
}
record() { # DIR SECONDS
    echo pa >"$1/rec.txt"
    echo 44100 >"$1/monrate.txt"
    env "${server_env[@]}" "$tools/latency_pa_rec" probe.monitor 44100 "$2" "$1/mon.raw" "$1/mon.tsv" \
        2>"$1/rec.err" &
    recorders+=($!)
}
now_ns() { python3 -c 'import time; print(time.monotonic_ns())'; }

for c in $cases; do
    case "$c" in
    restart | pulse-loss) sound=pulse ;;
    sdl-loss) sound=sdl ;;
    *) echo "faults.sh: no case $c" >&2; continue ;;
    esac
    r="$out/runs/$c"
    rm -rf "$r" "$d" && mkdir -p "$r"
    recorders=()
    start_pa || exit 1
    record "$r" $((secs + 6))
    sleep 1
    (cd "$r" && env "${server_env[@]}" AFTERGLOW_SYNC_LOG="$r/sync.log" SDL_AUDIODRIVER=pulseaudio \
        timeout $((secs + 30)) xvfb-run -a -s "-screen 0 1024x768x24" "$bin" --data "$data" \
        --sound "$sound" --scale 1 --max-frames $(((secs + 2) * 70)) >"$r/show.out" 2>&1) &
    show=$!
    sleep 11
    fault=$(now_ns)
    if [ "$c" = restart ]; then
        stop_server TERM
        sleep 3
        start_pa || exit 1
        mkdir -p "$r/after"
        record "$r/after" $((secs - 10))
        back=$(now_ns)
    else
        stop_server KILL
    fi
    wait "$show"
    status=$?
    wait "${recorders[@]}" # not the server, which runs on
    echo "== $c (--sound $sound), the show's status $status; its lines:"
    grep -v '^$' "$r/show.out" | sed 's/^/  /'
    python3 "$here/analyze.py" beat "$r" "$fault" | sed 's/^/  /'
    if [ "$c" = restart ]; then
        # delivered - heard on the new server: the syncs delivered from a
        # second after its recording began
        awk -v from=$((back + 1000000000)) '$1 == "S" && $2 >= from' "$r/sync.log" >"$r/after/sync.log"
        python3 "$here/analyze.py" run "$r/after" >/dev/null 2>"$r/after/analyze.err" &&
            python3 -c 'import json, sys; d = json.load(open(sys.argv[1]))
print("  on the new server: %d syncs, delivered - heard median %+.1f ms, min %+.1f, max %+.1f"
      % (d["n"], d["median"], d["min"], d["max"]) if "n" in d else
      "  on the new server: %d clicks heard (none to set the syncs against)" % d["clicks"])' \
                "$r/after/summary.json" ||
            echo "  on the new server: no analysis (see $r/after/analyze.err)"
    fi
    stop_server TERM
done
