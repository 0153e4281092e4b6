#!/usr/bin/env bash
# Installs the Debian packages Afterglow needs. With no argument or "run":
# what building and running the program and its data needs. With "test":
# that, and what the tests, benchmarks, packaging checks and the web page's
# build and browser test need too.
set -euo pipefail

RUN_PACKAGES=(
    build-essential cmake pkg-config
    libxmp-dev libsdl2-dev libpng-dev libfreetype-dev
    fonts-dejavu-core fonts-dejavu-extra fonts-liberation fonts-freefont-ttf unifont
    libpulse-dev
)
TEST_PACKAGES=(
    clang-format clang libclang-rt-dev libgtest-dev libgmock-dev libbenchmark-dev
    libopenmpt-dev ffmpeg sox xvfb xauth xdotool procps
    dpkg-dev desktop-file-utils man-db lintian appstream pulseaudio
    pipewire pipewire-bin pipewire-pulse wireplumber libpipewire-0.3-dev
    emscripten node-acorn chromium python3
)

case "${1:-run}" in
run) PACKAGES=("${RUN_PACKAGES[@]}") ;;
test) PACKAGES=("${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
*)
    echo "usage: scripts/setup.sh [run|test]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    SUDO=()
elif command -v sudo >/dev/null 2>&1; then
    SUDO=(sudo)
else
    echo "afterglow: missing packages; run as root: apt-get install -y ${missing[*]}" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -q
"${SUDO[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
