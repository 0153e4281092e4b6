#!/usr/bin/env bash
# The whole show's speed: runs afterglow headless at --speed max with --stats
# on each shipped card profile, a few times each, and prints the median wall
# time and frame rate of each.
#
#   bench/show/run.sh [BUILD_DIR] [FRAMES] [REPEATS]
#
# BUILD_DIR defaults to build/ under the repository, FRAMES to 2000 (about 29
# seconds of the show at 70 Hz), REPEATS to 5. The runs end by --max-frames
# (exit status 3); the cards with a setup screen choose their first VESA mode.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build}"
frames="${2:-2000}"
repeats="${3:-5}"
binary="$build/afterglow"
[ -x "$binary" ] || { echo "no afterglow in $build: build it first" >&2; exit 1; }

run() { # card, keys
    local card="$1" keys="$2" line status
    local times=()
    for _ in $(seq "$repeats"); do
        set +e
        line="$("$binary" --headless --speed max --stats --card "$card" ${keys:+--keys "$keys"} \
            --max-frames "$frames" 2>&1 >/dev/null)"
        status=$?
        set -e
        line="$(grep ' frames in ' <<<"$line" || true)"
        [ $status -eq 3 ] && [ -n "$line" ] || { echo "$card: ended with $status: $line" >&2; return 1; }
        times+=("$(echo "$line" | sed -E 's/.* frames in ([0-9.]+) s.*/\1/')")
    done
    local median
    median="$(printf '%s\n' "${times[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')"
    awk -v c="$card" -v f="$frames" -v t="$median" \
        'BEGIN {printf "%-8s %6d frames  median %8.3f s  %9.1f frames/s\n", c, f, t, (t > 0 ? f / t : 0)}'
}

run default ""
run nolfb "down,enter"
run wide "down,enter"
run vgaonly "enter"
