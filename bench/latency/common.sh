# shellcheck shell=bash disable=SC2154 # `here` comes from the script
# common.sh: what the latency scripts (run.sh, faults.sh, seek.sh) share;
# sourced, not run, after the script has set `here` to its own folder.
# Sets me (the script's name, for its messages), root, and the defaults
# build and out; the trap that stops every server the script started
# (started: "pid name" each, stopped in reverse order) when it exits;
# with announce_stops set, each stop is said on the error stream.
#   shared_option "$@"       --build and --out in the script's option loop
#                            (shift 2 after it); any other option: an error
#   set_folders NAME         build and out made absolute (out: build/NAME
#                            when not given); bin and tools
#   need_built FILE...       each built, or an error
#   need_commands NAME...    each on PATH, or an error
#   stop_servers [SIGNAL]    every server started: SIGTERM (or SIGNAL),
#                            SIGKILL if one still runs 5 s after
#   click_data               the generated data copied into out/data ($data),
#                            its music the click module
#   start_pa DIR             a private PulseAudio server in DIR, one null
#                            sink "probe"; server_env holds its clients'
#                            environment; false if it did not come up
#   record_pa DIR SECONDS [FRAGMENT-MS]
#                            the sink's monitor recorded with timing into DIR
#                            for SECONDS, in the background ($! its pid)
#   show_in_window DIR SECONDS [NAME=VALUE...] -- ARGUMENTS...
#                            the show on $data in a window under Xvfb for
#                            SECONDS (and 2) with ARGUMENTS, on the private
#                            server with NAME=VALUE in its environment, its
#                            syncs in DIR/sync.log, its output in DIR/show.out

me="${0##*/}"
root="$(cd "$here/../.." && pwd)"
build="$root/build"
out=""

shared_option() {
    case "$1" in
    --build) build="$2" ;;
    --out) out="$2" ;;
    *) echo "$me: unknown option $1 (see the head of the script)" >&2; exit 2 ;;
    esac
}

set_folders() {
    build="$(cd "$build" && pwd)" || exit 2
    out="${out:-$build/$1}"
    mkdir -p "$out" && out="$(cd "$out" && pwd)"
    bin="$build/afterglow"
    tools="$build/bench/latency"
}

need_built() {
    local t
    for t in "$@"; do
        [ -x "$t" ] || { echo "$me: no $t: build with -DAFTERGLOW_BENCH=ON first" >&2; exit 2; }
    done
}

need_commands() {
    local c
    for c in "$@"; do
        command -v "$c" >/dev/null || { echo "$me: $c is missing (scripts/setup.sh, or apt-get install it)" >&2; exit 2; }
    done
}

started=()
announce_stops=""
stop_servers() {
    local i pid name
    for ((i = ${#started[@]} - 1; i >= 0; i--)); do
        read -r pid name <<<"${started[$i]}"
        if kill "-${1:-TERM}" "$pid" 2>/dev/null; then
            for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
            kill -0 "$pid" 2>/dev/null && kill -9 "$pid" 2>/dev/null
            wait "$pid" 2>/dev/null
            [ -n "$announce_stops" ] && echo "stopped $name ($pid)" >&2
        fi
    done
    started=()
}
trap stop_servers EXIT
trap 'exit 130' INT TERM

click_data() {
    data="$out/data"
    rm -rf "$data" && cp -rL "$build/data" "$data" && "$tools/latency_click_module" "$data/dnb7.xm" || {
        echo "$me: could not make the click module in $data" >&2
        exit 2
    }
}

start_pa() {
    local d="$1"
    mkdir -p "$d/run" "$d/state" "$d/home"
    # norewinds: a null sink that may rewind makes the monitor hold back what
    # it could still rewrite (up to the sink's latency: 20 ms and more at
    # PULSE_LATENCY_MSEC=150), and the recorder's timing does not count what
    # is held, so the recording would place every frame that much late. The
    # sink plays out by the same clock either way.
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
    started+=("$! pulseaudio")
    server_env=(PULSE_SERVER="unix:$d/native" XDG_RUNTIME_DIR="$d/run" HOME="$d/home")
    for _ in $(seq 50); do
        env "${server_env[@]}" pactl info >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    echo "$me: the private PulseAudio server did not start (see $d/pa.log)" >&2
    return 1
}

record_pa() {
    echo pa >"$1/rec.txt"
    echo 44100 >"$1/monrate.txt"
    env "${server_env[@]}" "$tools/latency_pa_rec" probe.monitor 44100 "$2" "$1/mon.raw" "$1/mon.tsv" \
        ${3:+"$3"} 2>"$1/rec.err" &
}

show_in_window() {
    local r="$1" secs="$2" envs=()
    shift 2
    while [ "$1" != -- ]; do envs+=("$1"); shift; done
    shift
    (cd "$r" && env "${server_env[@]}" AFTERGLOW_SYNC_LOG="$r/sync.log" SDL_AUDIODRIVER=pulseaudio "${envs[@]}" \
        timeout $((secs + 30)) xvfb-run -a -s "-screen 0 1024x768x24" "$bin" --data "$data" "$@" \
        --scale 1 --max-frames $(((secs + 2) * 70)) >"$r/show.out" 2>&1)
}
