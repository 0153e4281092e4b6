#!/usr/bin/env bash
# check-symbols.sh [BUILD]: nm over the program's static libraries in the
# build folder (default build/), as a faithful port's stray-extern check:
#   - no symbol is defined in two places (two objects with the same global
#     function or variable);
#   - no library reaches a symbol of a layer it may not use: the layers and
#     their arrows are those of the include roots the build enforces (each
#     folder's CMakeLists.txt USES), and the music layer reaches the kit only
#     through the operations audio/music_kit.h names;
#   - an object built for AVX2 (*_avx2.cpp) defines no shared inline copy
#     (weak symbol): the linker could pick that copy for the plain path, and
#     a processor without AVX2 would then stop on it.
# Prints each problem on a line of its own and exits 1; exits 0 when there
# is none.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"

# library (build/FOLDER/libafterglow_NAME.a) -> its layer
declare -A LAYER=(
    [machine]=machine [kit]=kit [kit_sync_reader]=kit [kit_pulse]=kit [kit_sdl]=kit
    [platform]=platform [video]=video [audio]=audio [act1]=act1 [act2]=act2 [app]=app
    [host]=host [datagen]=datagen
)
# layer -> the other layers whose symbols it may reach ("*": every one)
declare -A USES=(
    [machine]="" [kit]="machine" [platform]="machine" [video]="platform"
    [audio]="platform kit" [act1]="video audio platform" [act2]="video act1 audio platform"
    [app]="act1 act2 audio video platform" [host]="*" [datagen]="kit"
)

listing="$(mktemp)"
trap 'rm -f "$listing"' EXIT
found=0
for name in "${!LAYER[@]}"; do
    archive="$(find "$build" -name "libafterglow_$name.a" -not -path '*/_deps/*' | head -n 1)"
    [ -n "$archive" ] || continue
    found=$((found + 1))
    # LAYER OBJECT TYPE SYMBOL, one line per symbol
    nm -A "$archive" 2>/dev/null | awk -v layer="${LAYER[$name]}" '
        { n = split($1, where, ":"); object = where[n - 1] }
        NF == 3 { print layer, object, $2, $3 }
        NF == 2 { print layer, object, $1, $2 }' >>"$listing"
done
if [ "$found" -eq 0 ]; then
    echo "afterglow: no library of the program in $build; build it first (scripts/test.sh)" >&2
    exit 2
fi

# The names of the kit's operations the music layer may call.
kit_names="$(grep -oE '\bkit_[a-z_]+\(' "$root/audio/music_kit.h" | tr -d '(' | sort -u | tr '\n' ' ')"

problems="$(awk -v uses_list="$(for l in "${!USES[@]}"; do printf '%s=%s;' "$l" "${USES[$l]}"; done)" \
    -v kit_names="$kit_names" '
    BEGIN {
        n = split(uses_list, entries, ";")
        for (i = 1; i <= n; i++) {
            if (entries[i] == "") continue
            split(entries[i], kv, "=")
            m = split(kv[2], targets, " ")
            for (j = 1; j <= m; j++) may[kv[1], targets[j]] = 1
        }
        m = split(kit_names, names, " ")
        for (j = 1; j <= m; j++) kit_op[names[j]] = 1
    }
    # The unmangled name of a C++ function: _Z, the length, the name.
    function base(symbol,   s, len) {
        s = symbol
        if (substr(s, 1, 2) != "_Z") return s
        s = substr(s, 3)
        if (match(s, /^[0-9]+/) == 0) return symbol
        len = substr(s, 1, RLENGTH) + 0
        return substr(s, RLENGTH + 1, len)
    }
    {
        layer = $1; object = $2; type = $3; symbol = $4
        if (type ~ /^[TDBRGS]$/) {
            if ((symbol in strong) && strong[symbol] != layer " " object)
                print "defined twice: " symbol " in " strong[symbol] " and " layer " " object
            strong[symbol] = layer " " object
        } else if (type ~ /^[WVu]$/ && object ~ /_avx2\.cpp\.o$/) {
            print "inline copy built for AVX2: " symbol " in " layer " " object
        } else if (type == "U") {
            used[++uses] = layer " " object " " symbol
        }
    }
    END {
        for (i = 1; i <= uses; i++) {
            split(used[i], u, " ")
            if (!(u[3] in strong)) continue
            split(strong[u[3]], owner, " ")
            if (owner[1] == u[1] || may[u[1], "*"]) continue
            if (!may[u[1], owner[1]] || (u[1] == "audio" && owner[1] == "kit" && !(base(u[3]) in kit_op)))
                print "outside its layer: " u[1] " " u[2] " uses " u[3] " of " owner[1] " " owner[2]
        }
    }' "$listing" | sort -u)"

if [ -n "$problems" ]; then
    # The symbols readable, one problem a line.
    echo "$problems" | c++filt
    echo "afterglow: the symbol check found $(echo "$problems" | wc -l) problems in $build" >&2
    exit 1
fi
echo "symbols: $found libraries, no symbol defined twice or reached from outside its layer"
