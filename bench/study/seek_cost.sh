#!/usr/bin/env bash
# What seeks and steps back cost in the window: the show under Xvfb at
# --rate 70, silent, with --stats, opened paused at --start (a replay from
# the show's start); xdotool then types steps back (Alt+,) and seeks by a
# minute and by ten seconds, back and on, past what was replayed and back
# into it. Each "seek to frame" line of the window gives that seek's time from
# the key to its boundary, the snapshot it replayed from and the snapshots
# kept; /usr/bin/time gives the process's peak memory.
#
# With --covered the keys wait until the window, held there, has covered the
# music's first pass ("covered the first pass" with --stats).
#
#   bench/study/seek_cost.sh [--build DIR] [--start FRAME] [--covered]
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$here/../../build"
start=12600
covered=0
while [ $# -gt 0 ]; do
    case "$1" in
    --build) build="$2"; shift 2 ;;
    --start) start="$2"; shift 2 ;;
    --covered) covered=1; shift ;;
    *) echo "seek_cost.sh: unknown option $1 (see the head of the script)" >&2; exit 2 ;;
    esac
done
bin="$(cd "$build" && pwd)/afterglow"
[ -x "$bin" ] || { echo "seek_cost.sh: no $bin: build first" >&2; exit 2; }
for c in xvfb-run xdotool /usr/bin/time; do
    command -v "$c" >/dev/null || { echo "seek_cost.sh: needs $c" >&2; exit 2; }
done
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

# The keys, one seek or step each: "KEY" typed once the seek before it landed.
keys=(alt+comma alt+comma alt+comma alt+Prior alt+Left alt+Left alt+Next alt+Next alt+Next
      alt+Prior alt+Right alt+comma alt+Home alt+Next)

cat >"$out/typist.sh" <<SH
xdotool search --sync --name Afterglow >/dev/null
window=\$(xdotool search --name Afterglow | head -1)
landed() { grep -c '^seek to frame' "$out/err" 2>/dev/null || true; }
for i in \$(seq 600); do [ "\$(landed)" -ge 1 ] && break; sleep 0.1; done
if [ $covered = 1 ]; then
    for i in \$(seq 600); do grep -q '^covered' "$out/err" && break; sleep 0.1; done
fi
n=1
for key in ${keys[*]}; do
    xdotool key --window "\$window" "\$key"
    n=\$((n + 1))
    for i in \$(seq 600); do [ "\$(landed)" -ge \$n ] && break; sleep 0.05; done
    sleep 0.3
done
pkill -INT -f "^$bin " || true
SH

xvfb-run -a -s "-screen 0 1024x768x24" bash -c \
    "bash '$out/typist.sh' & /usr/bin/time -f 'peak memory %M KB' '$bin' --sound none --no-config \
     --rate 70 --start $start --pause --stats --data '$build/data' >/dev/null 2>'$out/err'; wait"

grep '^covered' "$out/err"
echo "key              seek                                          "
paste <(printf '%s\n' "(--start $start)" "${keys[@]}") <(grep '^seek to frame' "$out/err")
grep '^peak memory' "$out/err"
