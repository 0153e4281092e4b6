#!/bin/sh
# seed_corpus.sh DATA_DIR CORPUS_DIR: seeds the corpus of each loader fuzz
# target, CORPUS_DIR/<target>/, from the generated data folder: each file the
# target reads, and damaged copies of the first: empty, one byte, a byte
# short, a byte long, twice over, and bytes of the same size taken from the
# middle of the music (noise enough, and the same on every run). Only the
# seed-* files are rewritten; whatever a fuzzer added stays.
set -eu

if [ $# -ne 2 ]; then
    echo "usage: $0 DATA_DIR CORPUS_DIR" >&2
    exit 2
fi
data=$1
corpus=$2
if [ ! -f "$data/dnb7.xm" ]; then
    echo "$0: $data holds no generated data" >&2
    exit 1
fi

# seed TARGET FILE...: the files themselves, and damaged copies of the first.
seed() {
    target=$1
    shift
    dir=$corpus/$target
    mkdir -p "$dir"
    rm -f "$dir"/seed-*
    for name in "$@"; do
        cp "$data/$name" "$dir/seed-$name"
    done
    first=$data/$1
    size=$(wc -c <"$first")
    : >"$dir/seed-empty"
    head -c 1 "$first" >"$dir/seed-one-byte"
    head -c $((size - 1)) "$first" >"$dir/seed-one-short"
    { cat "$first"; printf 'Z'; } >"$dir/seed-one-long"
    cat "$first" "$first" >"$dir/seed-twice"
    tail -c +100001 "$data/dnb7.xm" | head -c "$size" >"$dir/seed-noise"
}

seed raw_image_fuzz blue.raw mtun1.raw
seed fonts_fuzz f2_842.raw rom1474.raw
seed logo_fuzz kv9lo3.raw
seed sprites_fuzz blue.raw red.raw yellow.raw green.raw white.raw
seed dot_strip_fuzz courier.raw
seed pages_fuzz txt1.txt
seed tunnel_textures_fuzz mtun1.raw mtun2.raw
