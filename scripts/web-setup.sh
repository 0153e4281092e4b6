#!/usr/bin/env bash
# Installs what the web build needs (Debian's emscripten, node-acorn and
# chromium) and builds libxmp for WebAssembly from Debian's source package,
# into the web build folder ($AFTERGLOW_WEB_BUILD, or build-web/). The source
# package comes through a private apt source list derived from this machine's
# own: the system's apt configuration is never changed.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${AFTERGLOW_WEB_BUILD:-$root/build-web}"
deps="$build/deps"
prefix="$deps/libxmp"

PACKAGES=(emscripten node-acorn chromium dpkg-dev cmake python3)

if [ "$(id -u)" -eq 0 ]; then
    SUDO=()
elif command -v sudo >/dev/null 2>&1; then
    SUDO=(sudo)
else
    SUDO=(false)
fi

missing=()
for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    if [ "${SUDO[0]:-}" = false ]; then
        echo "afterglow: missing packages; run as root: apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    "${SUDO[@]}" apt-get -o DPkg::Lock::Timeout=900 update -q
    "${SUDO[@]}" apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends \
        "${missing[@]}"
fi

# em++ runs its JavaScript optimiser with node, which finds Debian's acorn
# only here.
jobs="$(nproc)"
[ "$jobs" -gt 8 ] && jobs=8

export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"

[ -f "$prefix/lib/libxmp.a" ] && [ -f "$prefix/include/xmp.h" ] && exit 0

# ---- libxmp's source package, through a private apt configuration

apt_dir="$deps/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$deps/src"

# Every deb entry of the machine's own sources becomes a deb-src entry, in
# both the one-line format and the deb822 format of sources.list.d/*.sources.
derive_sources() {
    local f
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        sed -n -E 's/^[[:space:]]*deb([[:space:]])/deb-src\1/p' "$f"
    done
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        awk '
            function flush() {
                if (types ~ /(^|[[:space:]])deb([[:space:]]|$)/ && uris != "" && enabled != "no") {
                    n = split(uris, u, /[[:space:]]+/)
                    m = split(suites, s, /[[:space:]]+/)
                    for (i = 1; i <= n; i++) for (j = 1; j <= m; j++) {
                        if (u[i] == "" || s[j] == "") continue
                        opt = signed != "" ? "[signed-by=" signed "] " : ""
                        print "deb-src " opt u[i] " " s[j] " " components
                    }
                }
                types = uris = suites = components = signed = enabled = ""
            }
            /^[[:space:]]*#/ { next }
            /^[[:space:]]*$/ { flush(); next }
            {
                key = tolower($1); sub(/:$/, "", key)
                val = $0; sub(/^[^:]*:[[:space:]]*/, "", val)
                if (key == "types") types = val
                else if (key == "uris") uris = val
                else if (key == "suites") suites = val
                else if (key == "components") components = val
                else if (key == "signed-by") signed = val
                else if (key == "enabled") enabled = tolower(val)
            }
            END { flush() }' "$f"
    done
}
derive_sources | sort -u >"$apt_dir/sources.list"
if [ ! -s "$apt_dir/sources.list" ]; then
    echo "afterglow: no deb entry in this machine's apt sources to derive a deb-src entry from" >&2
    exit 1
fi

APT_OPTS=(
    -o "Dir::Etc::sourcelist=$apt_dir/sources.list"
    -o "Dir::Etc::sourceparts=-"
    -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::Cache=$apt_dir/cache"
    -o "Dir::Cache::pkgcache="
    -o "Dir::Cache::srcpkgcache="
    -o "APT::Sandbox::User=$(id -un)"
    -o "Debug::NoLocking=1"
)
apt-get -q "${APT_OPTS[@]}" update >"$apt_dir/update.log" 2>&1 || {
    echo "afterglow: apt-get update of the private source list failed; see $apt_dir/update.log" >&2
    exit 1
}
src_dir="$(find "$deps/src" -maxdepth 1 -type d -name 'libxmp-*' | head -n1)"
if [ -z "$src_dir" ]; then
    (cd "$deps/src" && apt-get -q "${APT_OPTS[@]}" source libxmp) >"$apt_dir/source.log" 2>&1 || {
        echo "afterglow: apt-get source libxmp failed; see $apt_dir/source.log" >&2
        exit 1
    }
    src_dir="$(find "$deps/src" -maxdepth 1 -type d -name 'libxmp-*' | head -n1)"
fi
if [ -z "$src_dir" ]; then
    echo "afterglow: libxmp's source package gave no source folder in $deps/src" >&2
    exit 1
fi

# ---- libxmp for WebAssembly: a static library, no shared one

xmp_build="$deps/libxmp-build"
if [ -f "$src_dir/CMakeLists.txt" ]; then
    emcmake cmake -S "$src_dir" -B "$xmp_build" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED=OFF -DBUILD_STATIC=ON \
        -DCMAKE_C_FLAGS="-ffp-contract=off" >"$deps/libxmp-build.log" 2>&1
    cmake --build "$xmp_build" -j"$jobs" >>"$deps/libxmp-build.log" 2>&1
    cmake --install "$xmp_build" >>"$deps/libxmp-build.log" 2>&1
else
    (cd "$src_dir" && emconfigure ./configure --host=wasm32-unknown-emscripten \
        --prefix="$prefix" --disable-shared \
        --enable-static CFLAGS="-O2 -ffp-contract=off" && emmake make -j"$jobs" &&
        emmake make install) >"$deps/libxmp-build.log" 2>&1
fi || {
    echo "afterglow: building libxmp with emscripten failed; see $deps/libxmp-build.log" >&2
    exit 1
}
[ -f "$prefix/lib/libxmp.a" ] || {
    echo "afterglow: the libxmp build made no $prefix/lib/libxmp.a; see $deps/libxmp-build.log" >&2
    exit 1
}
