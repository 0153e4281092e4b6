#!/bin/sh
# run.sh MINUTES JOBS [BUILD_DIR [WORK_DIR]]: runs every fuzz target of a
# fuzz build (cmake -DAFTERGLOW_FUZZ=ON -DAFTERGLOW_SANITIZE=ON, clang) at
# once for MINUTES, all of them sharing JOBS processors, each from a seed
# corpus made in WORK_DIR (default BUILD_DIR/fuzz-run), and prints a table of
# the executions and findings of each; the table is kept as WORK_DIR/table.md.
# A finding is an input libFuzzer kept for a crash, a leak, a timeout or
# running out of memory: WORK_DIR/findings/TARGET/. Status 1 when there is one.
set -eu

if [ $# -lt 2 ] || [ $# -gt 4 ]; then
    echo "usage: $0 MINUTES JOBS [BUILD_DIR [WORK_DIR]]" >&2
    exit 2
fi
minutes=$1
jobs=$2
here=$(cd "$(dirname "$0")" && pwd)
build=${3:-$here/../build-fuzz}
build=$(cd "$build" && pwd)
work=${4:-$build/fuzz-run}

targets=$(find "$build/fuzz" -name '*_fuzz' -type f -perm -u+x | sort)
if [ -z "$targets" ]; then
    echo "$0: $build holds no fuzz targets; build it with -DAFTERGLOW_FUZZ=ON" >&2
    exit 1
fi

# The seed corpus: the loaders' from the generated data, the kit's and the
# sync reader's from the seed modules, the card profiles' from its own
# corpus and the shipped cards. What earlier runs added stays.
mkdir -p "$work/corpus" "$work/logs"
sh "$here/seed_corpus.sh" "$build/data" "$work/corpus"
"$build/fuzz/sync_reader/sync_reader_seeds" "$work/corpus/sync_reader_fuzz"
"$build/fuzz/sync_reader/sync_reader_seeds" "$work/corpus/kit_module_fuzz"
mkdir -p "$work/corpus/card_profile_fuzz"
cp "$here/card_profile/corpus/"* "$work/corpus/card_profile_fuzz/"
for card in "$here/../cards/"*.card; do
    cp "$card" "$work/corpus/card_profile_fuzz/shipped-$(basename "$card")"
done

# The longest input worth making: a file longer than the loader reads is read
# no further (a few bytes past it tell that), and damaged modules need not be
# long to reach every part of the reader and the player.
max_len() {
    case $1 in
    raw_image_fuzz | sprites_fuzz) echo 12352 ;; # a 64 x 64 image
    fonts_fuzz) echo 23640 ;;                    # the proportional strip, the longer
    logo_fuzz) echo 76864 ;;
    dot_strip_fuzz) echo 14912 ;;
    pages_fuzz) echo 12376 ;; # 456 records of 27 bytes
    tunnel_textures_fuzz) echo 196672 ;; # a 256 x 256 image
    kit_module_fuzz | sync_reader_fuzz) echo 8192 ;;
    *) echo 4096 ;;
    esac
}

# The processors to share: the first JOBS of those this shell may use.
pin=""
if command -v taskset >/dev/null 2>&1; then
    cpus=$(taskset -c -p $$ | sed 's/.*: //')
    list=$(echo "$cpus" | tr ',' '\n' | while IFS=- read -r a b; do seq "$a" "${b:-$a}"; done |
        head -n "$jobs" | paste -sd, -)
    pin="taskset -c $list"
fi

seconds=$((minutes * 60))
echo "fuzzing $(echo "$targets" | wc -l) targets for $minutes min on $jobs processors; logs in $work/logs"
pids=""
for target in $targets; do
    name=$(basename "$target")
    mkdir -p "$work/findings/$name"
    # shellcheck disable=SC2086
    $pin "$target" -max_total_time="$seconds" -max_len="$(max_len "$name")" -timeout=10 \
        -print_final_stats=1 -artifact_prefix="$work/findings/$name/" \
        "$work/corpus/$name" >"$work/logs/$name.log" 2>&1 &
    pids="$pids $!"
done
for pid in $pids; do
    wait "$pid" || true
done

# The table: libFuzzer's final statistics of each target.
stat() {
    sed -n "s/^stat::$2: *//p" "$1" | tail -n 1
}
found=0
{
    echo "| target | executions | execs/s | findings |"
    echo "|---|---:|---:|---:|"
    for target in $targets; do
        name=$(basename "$target")
        log=$work/logs/$name.log
        findings=$(find "$work/findings/$name" -type f \( -name 'crash-*' -o -name 'leak-*' \
            -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
        found=$((found + findings))
        echo "| ${name%_fuzz} | $(stat "$log" number_of_executed_units) |" \
            "$(stat "$log" average_exec_per_sec) | $findings |"
    done
} >"$work/table.md"
cat "$work/table.md"
[ "$found" -eq 0 ]
