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
# --pictures  also draw the loop's waveform over its spectrogram there, as
#             music-loop.png (docs/music-loop.png is one)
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
if [ ! -x "$build/afterglow" ] || [ ! -x "$build/datagen/afterglow-data" ]; then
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
    --trace "$out/trace.tsv" >"$out/show.log" 2>&1 || status=$?
if [ "$status" -ne 3 ] && [ "$status" -ne 0 ]; then
    echo "bench/music/run.sh: the headless run failed (status $status); see $out/show.log" >&2
    exit 1
fi

ffmpeg -hide_banner -nostats -i "$out/loop.wav" -af ebur128=peak=true:framelog=info \
    -f null - 2>"$out/ebur128.log"
sox "$out/loop.wav" -n stats 2>"$out/stats.log"
"$build/datagen/afterglow-data" syncs >"$out/syncs.tsv"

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

# Where each order starts in the WAV: the trace's syncs, heard in the table's
# order, put (order, row) against the show's milliseconds; a straight line
# through them gives the row's length as the player plays it.
echo
echo "order  start s  momentary LUFS  what plays"
awk -F'\t' -v out="$out/orders.tsv" '
FNR == 1 { file++; next }
file == 1 { pos[++n] = $1 * 64 + $2; value[n] = $3; next }
file == 2 && $4 != "-" && i < n && $4 == value[i + 1] {
    ++i; x = pos[i]; y = $2; sx += x; sy += y; sxx += x * x; sxy += x * y
}
END {
    b = (i * sxy - sx * sy) / (i * sxx - sx * sx); a = (sy - b * sx) / i
    for (o = 0; o <= 34; ++o) printf "%d\t%.3f\n", o, (a + b * 64 * o) / 1000 > out
}' "$out/syncs.tsv" "$out/trace.tsv"
awk '
BEGIN {
    split("intro: pads alone|bell arpeggio, filtered eighth hats, pads|" \
          "bell, filtered hats, sub|filtered half-time beat, sub, bell|" \
          "build: half-time, snare roll, riser, rising|" \
          "first drop: two-step, reese, stabs|first drop, lead|first drop, lead|" \
          "first drop, lead, fill|breakdown: filtered kick on the one, pads, bell, riser|" \
          "main drop|main drop|main drop|main drop, fill|" \
          "breakdown: pads, bell, no drums|breakdown: pads, bell, sub, filtered hats|" \
          "breakdown: slow lead, pads, filtered hats|build: half-time, snare roll, riser, rising|" \
          "second drop|second drop|second drop|second drop, fill|" \
          "second drop, turned progression|turned progression, fill|" \
          "half-time bridge, filtered drums|half-time bridge, filtered drums|" \
          "bridge with bell|bridge build: roll, riser, rising|" \
          "last drop, with the bell|last drop|last drop|last drop, fill|" \
          "outro: filtered kick on the one, pads, bell|outro winds down", what, "|")
}
FNR == NR { start[$1] = $2; next }
/ M: / {
    t = ""; m = ""
    for (i = 1; i < NF; ++i) {
        if ($i == "t:") t = $(i + 1)
        if ($i == "M:") m = $(i + 1)
    }
    if (t == "" || m == "" || t < 0.4) next
    c = t - 0.2 # the middle of the 400 ms window
    for (o = 0; o < 34 && c >= start[o + 1]; ++o) {}
    if (o > 33 || c < start[0]) next
    if (m > -70) { sum[o] += m; n[o]++ }
}
END {
    for (o = 0; o <= 33; ++o)
        printf "%5d  %7.1f  %14s  %s\n", o, start[o] < 0 ? 0 : start[o],
            n[o] ? sprintf("%.1f", sum[o] / n[o]) : "silent", what[o + 1]
}' "$out/orders.tsv" "$out/ebur128.log"

if [ -n "$pictures" ]; then
    # music-loop.png: the loop's waveform (peaks, linear) over its spectrogram
    # (0 to 11 kHz, linear, on a log level scale), 1,200 pixels for the loop.
    mkdir -p "$pictures"
    ffmpeg -hide_banner -loglevel error -y -i "$out/loop.wav" -filter_complex \
        "pan=mono|c0=0.5*c0+0.5*c1,showwavespic=s=1200x160:draw=full:filter=peak:colors=0x3a7bd5" \
        -frames:v 1 "$out/wave.png"
    ffmpeg -hide_banner -loglevel error -y -i "$out/loop.wav" -lavfi \
        "aresample=22050,pan=mono|c0=0.5*c0+0.5*c1,showspectrumpic=s=1200x240:legend=0:stop=11000:color=intensity:scale=log" \
        "$out/spectrum.png"
    ffmpeg -hide_banner -loglevel error -y -f lavfi -i "color=c=white:s=1200x160:d=1" \
        -i "$out/wave.png" -i "$out/spectrum.png" -filter_complex \
        "[0][1]overlay,format=rgb24[w];[2]format=rgb24[s];[w][s]vstack=inputs=2,split[x][y];[x]palettegen=max_colors=48:stats_mode=full[p];[y][p]paletteuse=dither=none" \
        -frames:v 1 "$pictures/music-loop.png"
fi
