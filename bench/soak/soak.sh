#!/usr/bin/env bash
# The long run: the show headless at --speed max through an hour of virtual
# time in its second act, with a trace. Checks that the memory stays flat
# (VmRSS sampled every few seconds; the peak of the second act's first minute
# against that of its last minute) and that the picture keeps changing (no
# long run of identical frame hashes in the trace's last part). Prints one
# verdict line and exits 1 on failure, 2 when the run itself went wrong.
#
#   bench/soak/soak.sh [BUILD_DIR] [FRAMES]
#
# BUILD_DIR defaults to build/ under the repository; FRAMES to 260000 (the
# first act, about 3700 frames, and a little over an hour of the second at
# 70 Hz). Esc is scripted far beyond the end, so the run ends by --max-frames.
# Environment: SOAK_SAMPLE_S (seconds between samples, 2), SOAK_WINDOW_S (the
# first and last window, 60 s of wall time), SOAK_RSS_SLACK_KB (growth
# allowed, 2048), SOAK_TAIL_FRAMES (the last part checked for hashes, 25200:
# six minutes), SOAK_MAX_SAME (longest run of identical hashes allowed, 140:
# two seconds), SOAK_KEEP=1 keeps the work folder (trace, samples, output).
# The run is without --stats, whose list of frame times grows by 8 bytes a
# frame and would be measured with the show.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build}"
frames="${2:-260000}"
sample_s="${SOAK_SAMPLE_S:-2}"
window_s="${SOAK_WINDOW_S:-60}"
slack_kb="${SOAK_RSS_SLACK_KB:-2048}"
tail_frames="${SOAK_TAIL_FRAMES:-25200}"
max_same="${SOAK_MAX_SAME:-140}"
binary="$build/afterglow"
[ -x "$binary" ] || { echo "soak: no afterglow in $build: build it first" >&2; exit 2; }

work="$(mktemp -d "${TMPDIR:-/tmp}/afterglow-soak.XXXXXX")"
if [ "${SOAK_KEEP:-0}" = 1 ]; then
    echo "soak: work folder $work" >&2
else
    trap 'rm -rf "$work"' EXIT
fi
trace="$work/trace.tsv"
samples="$work/samples.tsv" # seconds since start, frame, VmRSS in kB

peak_kb=0
start_ns="$(date +%s%N)"
"$binary" --headless --speed max --keys 100000000:esc --max-frames "$frames" \
    --trace "$trace" >"$work/stdout.txt" 2>"$work/stderr.txt" &
pid=$!
while kill -0 "$pid" 2>/dev/null; do
    read -r rss hwm <<<"$(awk '/^VmRSS:/ {r = $2} /^VmHWM:/ {h = $2} END {print r, h}' \
        "/proc/$pid/status" 2>/dev/null)"
    [[ "$hwm" =~ ^[0-9]+$ ]] && peak_kb="$hwm"
    frame="$(tail -n 1 "$trace" 2>/dev/null | cut -f1)"
    now_ns="$(date +%s%N)"
    if [[ "$rss" =~ ^[0-9]+$ && "$frame" =~ ^[0-9]+$ ]]; then
        printf '%s\t%s\t%s\n' "$(((now_ns - start_ns) / 1000000))" "$frame" "$rss" >>"$samples"
    fi
    sleep "$sample_s"
done
wait "$pid"
status=$?
wall_ms=$((($(date +%s%N) - start_ns) / 1000000))

if [ "$status" -ne 3 ]; then
    echo "soak: FAIL: the run ended with status $status, not 3 (--max-frames)" \
        "$(tail -n 1 "$work/stderr.txt")"
    exit 2
fi
[ -s "$samples" ] || { echo "soak: FAIL: no memory samples"; exit 2; }

# The second act begins at the first frame whose syncs hold f0.
act2="$(awk -F'\t' 'NR > 1 { n = split($4, s, " "); for (i = 1; i <= n; i++) if (s[i] == "f0") { print $1; exit } }' "$trace")"
last="$(tail -n 1 "$trace" | cut -f1)"
[ -n "$act2" ] || { echo "soak: FAIL: the trace never shows the second act (sync f0)"; exit 1; }

memory="$(awk -F'\t' -v a="$act2" -v w="$window_s" '
    BEGIN { n = 0; first = 0; lastp = 0 }
    $2 >= a { t[n] = $1; r[n] = $3; n++ }
    END {
        if (n < 2) { print "0 0 0 0"; exit }
        span = (t[n - 1] - t[0]) / 1000
        if (span / 3 < w) w = span / 3
        for (i = 0; i < n; i++) {
            s = (t[i] - t[0]) / 1000
            if (s <= w && r[i] > first) first = r[i]
            if (s >= span - w && r[i] > lastp) lastp = r[i]
        }
        printf "%d %d %.0f %d\n", first, lastp, w, n
    }' "$samples")"
read -r first_kb last_kb used_window n_samples <<<"$memory"

hashes="$(tail -n "$tail_frames" "$trace" | awk -F'\t' -v a="$act2" '
    $1 ~ /^[0-9]+$/ && $1 >= a { if ($6 == prev) run++; else run = 1; if (run > longest) longest = run
              prev = $6; if (!($6 in seen)) { seen[$6] = 1; distinct++ } n++ }
    END { printf "%d %d %d\n", n, distinct, longest }')"
read -r checked distinct longest <<<"$hashes"

act2_frames=$((last - act2 + 1))
summary="$(awk -v f="$act2_frames" -v w="$wall_ms" -v tot="$last" -v a="$first_kb" -v b="$last_kb" \
    -v win="$used_window" -v ns="$n_samples" -v c="$checked" -v d="$distinct" -v l="$longest" 'BEGIN {
    printf "second act %d frames (%.1f min at 70 Hz) of %d in %.0f s (%.0f frames/s); ", f, f / 4200, tot, w / 1000, tot * 1000 / w
    printf "VmRSS peak first %.0f s %.1f MB, last %.0f s %.1f MB (%+.1f MB, %d samples); ", win, a / 1024, win, b / 1024, (b - a) / 1024, ns
    printf "last %d frames: %d distinct hashes, longest identical run %d", c, d, l }')"
peak="$(awk -v k="$peak_kb" 'BEGIN {printf "VmHWM at the last sample %.1f MB", k / 1024}')"

failures=()
[ "$last" -eq "$frames" ] || failures+=("the trace ends at frame $last, not $frames")
[ "$act2_frames" -ge 252000 ] || failures+=("less than an hour of the second act")
[ "$used_window" -ge 10 ] || failures+=("the run was too short to compare minutes")
[ "$last_kb" -le $((first_kb + slack_kb)) ] || failures+=("memory grew by more than $slack_kb kB")
[ "$checked" -gt 0 ] || failures+=("no second-act frames in the trace's last part")
[ "$longest" -le "$max_same" ] || failures+=("$longest identical frames in a row")

if [ "${#failures[@]}" -eq 0 ]; then
    echo "soak: PASS: $summary; $peak"
    exit 0
fi
joined="$(printf '%s, ' "${failures[@]}")"
echo "soak: FAIL: ${joined%, }; $summary; $peak"
exit 1
