#!/usr/bin/env bash
# The music's loudness, as a release is measured: renders the first loop of
# the show headless (every order of the song once, from the intro to the
# outro) and prints integrated loudness, loudness range, true peak, DC
# offset and crest factor, then one line per order: the mean of its 400 ms
# momentary loudness values and what plays in it.
#
#   bench/music/run.sh [--build DIR] [--out DIR] [--pictures DIR]
#
# --build     the build folder holding afterglow (default build/)
# --out       where loop.wav and the logs go (default: a temporary folder,
#             removed at the end)
# --pictures  also draw the loop's waveform and spectrogram as PNGs there
# Needs: ffmpeg (its ebur128 filter) and sox (its stats effect).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$root/build"
out=""
pictures=""
while [ $# -gt 0 ]; do
    case "$1" in
    --build) build="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    --pictures) pictures="$2"; shift 2 ;;
    *) echo "bench/music/run.sh: unknown option $1 (see the comment at the top)" >&2; exit 2 ;;
    esac
done
for tool in ffmpeg sox; do
    if ! command -v "$tool" >/dev/null; then
        echo "bench/music/run.sh: $tool is missing; install it (apt-get install ffmpeg sox)" >&2
        exit 2
    fi
done
if [ ! -x "$build/afterglow" ]; then
    echo "bench/music/run.sh: no $build/afterglow; build the show first or pass --build DIR" >&2
    exit 2
fi
if [ -z "$out" ]; then
    out="$(mktemp -d)"
    trap 'rm -rf "$out"' EXIT
fi
mkdir -p "$out"

# 13400 frames at 70 a second cover all 34 orders once; the space key at
# frame 2000 is the one the show's loop measurements always press.
status=0
"$build/afterglow" --headless --max-frames 13400 --keys 2000:space --wav "$out/loop.wav" \
    >"$out/show.log" 2>&1 || status=$?
if [ "$status" -ne 3 ] && [ "$status" -ne 0 ]; then
    echo "bench/music/run.sh: the headless run failed (status $status); see $out/show.log" >&2
    exit 1
fi

ffmpeg -hide_banner -nostats -i "$out/loop.wav" -af ebur128=peak=true:framelog=info \
    -f null - 2>"$out/ebur128.log"
sox "$out/loop.wav" -n stats 2>"$out/stats.log"

summary() { # the number after "$1" in the ebur128 summary
    sed -n '/Summary:/,$p' "$out/ebur128.log" |
        awk -v key="$1" 'index($0, key) { s = substr($0, index($0, key) + length(key)); split(s, f, " "); v = f[1] } END { print v }'
}
stat() { # sox stats: overall column, or the left and right channels' columns
    awk -v key="$1" -v col="$2" 'index($0, key) == 1 { n = split($0, f, " "); print f[n - 3 + col] }' \
        "$out/stats.log"
}
printf '%-24s %s\n' "integrated loudness" "$(summary I:) LUFS"
printf '%-24s %s\n' "loudness range (LRA)" \
    "$(summary "LRA:") LU (low $(summary "LRA low:") LUFS, high $(summary "LRA high:") LUFS)"
printf '%-24s %s\n' "true peak" "$(summary Peak:) dBTP"
printf '%-24s %s\n' "sample peak" "$(stat "Pk lev dB" 1) dBFS"
printf '%-24s %s\n' "DC offset" "$(stat "DC offset" 2) left, $(stat "DC offset" 3) right"
printf '%-24s %s\n' "crest factor" "$(stat "Crest factor" 2) left, $(stat "Crest factor" 3) right"

# One order is 64 rows of 6 ticks at 172 beats a minute (a tick is 2.5 / bpm s).
echo
echo "order  start s  momentary LUFS  what plays"
awk -v rows=64 -v ticks=6 -v bpm=172 '
BEGIN {
    split("intro: pads alone|bell arpeggio, eighth hats, pads|" \
          "bell, sixteenth hats, sub|half-time beat, sub, bell|half-time, snare roll, riser|" \
          "first drop: two-step, reese, stabs|first drop, lead|first drop, lead|" \
          "first drop, lead, fill|breakdown: kick on the one, pads, bell, riser|" \
          "main drop|main drop|main drop|main drop, fill|" \
          "breakdown: pads, bell, filtered hats|breakdown: pads, bell, sub|" \
          "breakdown: slow lead, pads, hats|build: half-time, snare roll, riser|" \
          "second drop|second drop|second drop|second drop, fill|" \
          "second drop, turned progression|turned progression, fill|" \
          "half-time bridge|half-time bridge|bridge with bell|bridge build, roll, riser|" \
          "last drop|last drop|last drop|last drop, fill|" \
          "outro: kick on the one, pads, bell|outro winds down", what, "|")
    order_s = rows * ticks * 2.5 / bpm
}
/ M: / {
    t = ""; m = ""
    for (i = 1; i < NF; ++i) {
        if ($i == "t:") t = $(i + 1)
        if ($i == "M:") m = $(i + 1)
    }
    if (t == "" || m == "" || t < 0.4) next
    o = int((t - 0.2) / order_s) # the middle of the 400 ms window
    if (o > 33) next
    if (m > -70) { sum[o] += m; n[o]++ } else { silent[o]++ }
}
END {
    for (o = 0; o <= 33; ++o)
        printf "%5d  %7.1f  %14s  %s\n", o, o * order_s,
            n[o] ? sprintf("%.1f", sum[o] / n[o]) : "silent", what[o + 1]
}' "$out/ebur128.log"

if [ -n "$pictures" ]; then
    mkdir -p "$pictures"
    ffmpeg -hide_banner -loglevel error -y -i "$out/loop.wav" \
        -filter_complex "showwavespic=s=1600x240:split_channels=0:colors=0x3a7bd5" \
        -frames:v 1 "$pictures/music-waveform.png"
    ffmpeg -hide_banner -loglevel error -y -i "$out/loop.wav" \
        -lavfi "showspectrumpic=s=1600x400:legend=1:fscale=log:stop=16000" \
        "$pictures/music-spectrogram.png"
fi
