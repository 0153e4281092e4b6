#!/usr/bin/env bash
# Installs the Debian packages needed to build, test and run Afterglow.
set -euo pipefail

PACKAGES=(
    build-essential cmake pkg-config clang-format
    libxmp-dev libsdl2-dev libpng-dev libfreetype-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    fonts-dejavu-core fonts-dejavu-extra fonts-liberation fonts-freefont-ttf unifont
    libopenmpt-dev ffmpeg xvfb xauth
    libpulse-dev
)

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
