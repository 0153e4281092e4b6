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
. "$here/common.sh"
secs=30
cases="restart pulse-loss sdl-loss"
while [ $# -gt 0 ]; do
    case "$1" in
    --secs) secs="$2"; shift 2 ;;
    --cases) cases="$2"; shift 2 ;;
    *) shared_option "$@"; shift 2 ;;
    esac
done
set_folders latency-faults
need_built "$bin" "$tools/latency_click_module" "$tools/latency_pa_rec"
need_commands xvfb-run pulseaudio pactl python3
click_data

d="$out/pa" # the server's folder: the same socket each time
record() { # DIR SECONDS
    record_pa "$1" "$2"
    recorders+=($!)
}
now_ns() { python3 -c 'import time; print(time.monotonic_ns())'; }

for c in $cases; do
    case "$c" in
    restart | pulse-loss) sound=pulse ;;
    sdl-loss) sound=sdl ;;
    *) echo "$me: no case $c" >&2; continue ;;
    esac
    r="$out/runs/$c"
    rm -rf "$r" "$d" && mkdir -p "$r"
    recorders=()
    start_pa "$d" || exit 1
    record "$r" $((secs + 6))
    sleep 1
    show_in_window "$r" "$secs" -- --sound "$sound" &
    show=$!
    sleep 11
    fault=$(now_ns)
    if [ "$c" = restart ]; then
        stop_servers TERM
        sleep 3
        start_pa "$d" || exit 1
        mkdir -p "$r/after"
        record "$r/after" $((secs - 10))
        back=$(now_ns)
    else
        stop_servers KILL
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
    stop_servers TERM
done
