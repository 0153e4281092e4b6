#!/usr/bin/env bash
# web-check.sh FRAMES [KEYS]: runs the show headless natively and in the web
# page (headless Chromium, scripts/web-test.sh) with the same frame count and
# key script, and compares the two traces boundary by boundary. FRAMES 0: no
# limit (the key script must end the show). Exits 0 when they are the same;
# otherwise prints the first boundary that differs and exits 1.
# AFTERGLOW_WEB_STATS=1: both runs print their frame times (--stats), and the
# web's median frame time of each act over the native one's.
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: scripts/web-check.sh FRAMES [KEYS]" >&2
    exit 2
fi
frames="$1" keys="${2:-}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${AFTERGLOW_WEB_BUILD:-$root/build-web}"
jobs="$(nproc)"
[ "$jobs" -gt 8 ] && jobs=8

stats="${AFTERGLOW_WEB_STATS:-}"
if [ -n "$stats" ]; then
    AFTERGLOW_WEB_QUERY=stats "$root/scripts/web-test.sh" "$build/web.tsv" "$frames" "$keys" \
        2> >(tee "$build/web-stats.txt" | sed '/^afterglow: web run/!s/^afterglow: /afterglow: web: /' >&2)
else
    "$root/scripts/web-test.sh" "$build/web.tsv" "$frames" "$keys"
fi
native="${AFTERGLOW_WEB_NATIVE:-$build/native}"
cmake --build "$native" -j"$jobs" --target afterglow >>"$build/native.log" 2>&1 || {
    echo "afterglow: the native build failed; see $build/native.log" >&2
    exit 1
}
args=(--headless --sound none --trace "$build/native.tsv")
[ "$frames" != 0 ] && args+=(--max-frames "$frames")
[ -n "$keys" ] && args+=(--keys "$keys")
[ -n "$stats" ] && args+=(--stats)
set +e
"$native/afterglow" "${args[@]}" >/dev/null 2> >(tee "$build/native-stats.txt" |
    sed 's/^afterglow: /afterglow: native: /' >&2)
status=$?
wait
set -e
if [ "$status" -ne 0 ] && [ "$status" -ne 3 ]; then
    echo "afterglow: the native run ended with status $status" >&2
    exit 1
fi
if [ -n "$stats" ]; then
    awk '/(first|second) act:.*median/ {
            act = ($2 == "first") ? "first" : "second"
            for (i = 1; i <= NF; ++i) if ($i == "median") m = $(i + 1)
            if (FILENAME ~ /web-stats/) web[act] = m; else native[act] = m
        }
        END {
            for (a in web) if (native[a] > 0)
                printf "afterglow: %s act: median frame time, web over native: %.2f\n", a, web[a] / native[a]
        }' "$build/web-stats.txt" "$build/native-stats.txt" >&2
fi
if cmp -s "$build/native.tsv" "$build/web.tsv"; then
    echo "afterglow: web and native traces agree: $(($(wc -l <"$build/web.tsv") - 1)) boundaries"
    exit 0
fi
paste "$build/native.tsv" "$build/web.tsv" | awk -F'\t' '
    NR > 1 && ($6 != $12 || $2 != $8 || $3 != $9 || $4 != $10 || $5 != $11) {
        printf "afterglow: first difference at boundary %s: native %s %s %s, web %s %s %s\n", $1, $4, $5, $6, $10, $11, $12
        found = 1; exit
    }
    END { if (!found) print "afterglow: the traces differ in length" }' >&2
exit 1
