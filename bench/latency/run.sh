#!/usr/bin/env bash
# Sync latency on real sound servers: delivered - heard for every sync of a
# click module, per setting. Starts its own private PulseAudio server (and,
# when installed, a private PipeWire with WirePlumber and a private session
# bus), each with one null sink, runs the show in a window under Xvfb on the
# click module, records the sink's monitor with timing, and prints median,
# min and max of delivered - heard per setting. Every server it starts it
# stops again, by process id. No system daemon is touched.
#
#   bench/latency/run.sh [--build DIR] [--out DIR] [--secs N] [--sound CHOICE]
#                        [--servers "pa pw"] [--player show|clicks]
#
# --sound    the show's sound choice for the measured settings (default
#            pulse); the SDL comparison always runs on SDL. A build that does
#            not take --sound pulse is measured on its SDL device, and says so.
# --player   show: the show (default); clicks: the output device and the
#            kit's heard clock alone (latency_pulse_clicks), without the show.
# --secs     length of each run (default 30).
# Needs: a build with AFTERGLOW_BENCH=ON, Xvfb, pulseaudio and pactl; for
# PipeWire also pipewire, wireplumber, pw-metadata and dbus-daemon.
# The last line: "worst median X ms, worst max Y ms", the largest median and
# largest single |delivered - heard| over the measured settings (the SDL
# comparison not counted).
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/common.sh"
announce_stops=1
secs=30
sound=pulse
servers="pa pw"
player=show
while [ $# -gt 0 ]; do
    case "$1" in
    --secs) secs="$2"; shift 2 ;;
    --sound) sound="$2"; shift 2 ;;
    --servers) servers="$2"; shift 2 ;;
    --player) player="$2"; shift 2 ;;
    *) shared_option "$@"; shift 2 ;;
    esac
done
set_folders latency
need_built "$bin" "$tools/latency_click_module" "$tools/latency_pa_rec"
need_commands xvfb-run pulseaudio pactl python3
click_data

help="$("$bin" --help 2>&1)"
takes_sound() { grep -- '--sound' <<<"$help" | grep -qw "$1"; }
# the show's arguments for a sound choice; sets `used` to what it measures
sound_args() {
    case "$1" in
    sdl)
        if takes_sound sdl; then used="sdl"; args=(--sound sdl)
        else used="sdl (--sound auto)"; args=(--sound auto); fi ;;
    *)
        if takes_sound "$1"; then used="$1"; args=(--sound "$1")
        else used="sdl: no --sound $1 in this build"; args=(--sound auto); fi ;;
    esac
}

# ---- the servers

start_pw() {
    local d="$out/pw" c
    for c in pipewire wireplumber pw-metadata dbus-daemon; do
        command -v "$c" >/dev/null || { echo "$me: $c is not installed: PipeWire not measured" >&2; return 1; }
    done
    [ -x "$tools/latency_pw_rec" ] || { echo "$me: no latency_pw_rec (libpipewire-0.3-dev missing at build time): PipeWire not measured" >&2; return 1; }
    rm -rf "$d" && mkdir -p "$d/run" "$d/home/.config" "$d/home/.state"
    sed "s|@PULSE_ADDRESS@|unix:$d/pulse|" "$here/pipewire.conf.in" >"$d/pipewire.conf"
    local envs=(XDG_RUNTIME_DIR="$d/run" HOME="$d/home" XDG_CONFIG_HOME="$d/home/.config"
        XDG_STATE_HOME="$d/home/.state" PIPEWIRE_CONFIG_DIR="$d"
        DBUS_SESSION_BUS_ADDRESS="unix:path=$d/bus")
    env "${envs[@]}" dbus-daemon --session --address="unix:path=$d/bus" --nofork --nopidfile \
        </dev/null >"$d/dbus.log" 2>&1 &
    started+=("$! dbus-daemon")
    sleep 0.5
    env "${envs[@]}" pipewire -c "$d/pipewire.conf" </dev/null >"$d/pipewire.log" 2>&1 &
    started+=("$! pipewire")
    sleep 1
    env "${envs[@]}" wireplumber </dev/null >"$d/wireplumber.log" 2>&1 &
    started+=("$! wireplumber")
    # the clients': without the daemons' configuration folder
    server_env=(PULSE_SERVER="unix:$d/pulse" XDG_RUNTIME_DIR="$d/run" HOME="$d/home")
    for _ in $(seq 50); do
        env "${server_env[@]}" pactl info 2>/dev/null | grep -q "Default Sink: probe" && return 0
        sleep 0.2
    done
    echo "$me: the private PipeWire did not come up with its sink (see $d/*.log)" >&2
    return 1
}

# ---- one run

runs=()
measure() { # name, label, recorder (pa|pw), sound choice, comparison (0|1), [PULSE_LATENCY_MSEC]
    local name="$1" label="$2" rec="$3" choice="$4" comparison="$5" lat="${6:-}"
    local r="$out/runs/$name"
    rm -rf "$r" && mkdir -p "$r"
    runs+=("$r")
    [ "$comparison" = 1 ] && touch "$r/comparison"
    if [ "$rec" = pw ]; then
        echo pw >"$r/rec.txt"
        echo 48000 >"$r/monrate.txt"
        env "${server_env[@]}" "$tools/latency_pw_rec" probe $((secs + 6)) "$r/mon.raw" "$r/mon.tsv" \
            2>"$r/rec.err" &
    else
        record_pa "$r" $((secs + 6))
    fi
    local recorder=$!
    sleep 1
    local lat_env=()
    [ -n "$lat" ] && lat_env=(PULSE_LATENCY_MSEC="$lat")
    local status
    if [ "$player" = clicks ]; then
        used="device alone"
        env "${server_env[@]}" AFTERGLOW_SYNC_LOG="$r/sync.log" SDL_AUDIODRIVER=pulseaudio "${lat_env[@]}" \
            timeout $((secs + 20)) "$tools/latency_pulse_clicks" "$secs" "$r/sync.log" >"$r/show.out" 2>&1
        status=$?
    else
        sound_args "$choice"
        show_in_window "$r" "$secs" "${lat_env[@]}" -- "${args[@]}"
        status=$?
    fi
    echo "$label [$used]" >"$r/label.txt"
    wait "$recorder"
    if [ "$player" = show ] && [ "$status" -ne 3 ]; then
        echo "the show ended with status $status (see $r/show.out)" >"$r/failed.txt"
    elif [ "$player" = clicks ] && [ "$status" -ne 0 ]; then
        echo "the player ended with status $status (see $r/show.out)" >"$r/failed.txt"
    else
        python3 "$here/analyze.py" run "$r" >/dev/null 2>"$r/analyze.err" ||
            echo "no analysis (see $r/analyze.err)" >"$r/failed.txt"
    fi
    echo "measured $label [$used]" >&2
}

for server in $servers; do
    case "$server" in
    pa)
        rm -rf "$out/pa"
        if start_pa "$out/pa"; then
            measure pa_default "PulseAudio, default" pa "$sound" 0
            for lat in 20 60 150; do
                measure "pa_lat$lat" "PulseAudio, PULSE_LATENCY_MSEC=$lat" pa "$sound" 0 "$lat"
            done
            [ "$player" = show ] && measure pa_sdl "PulseAudio, SDL fallback, default" pa sdl 1
        fi
        stop_servers
        ;;
    pw)
        if start_pw; then
            for q in 256 1024 2048; do
                env "${server_env[@]}" pw-metadata -n settings 0 clock.force-quantum "$q" >/dev/null
                measure "pw_q$q" "PipeWire, quantum $q" pw "$sound" 0
            done
            env "${server_env[@]}" pw-metadata -n settings 0 clock.force-quantum 1024 >/dev/null
            [ "$player" = show ] && measure pw_sdl "PipeWire, SDL fallback, quantum 1024" pw sdl 1
        else
            echo "PipeWire: not measured (its servers would not start here)" >&2
        fi
        stop_servers
        ;;
    esac
done

echo
if [ "$player" = show ] && [ "$sound" != sdl ] && ! takes_sound "$sound"; then
    echo "note: this build takes no --sound $sound: every setting ran on its SDL device"
fi
python3 "$here/analyze.py" table "${runs[@]}"
