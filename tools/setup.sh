#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build and test Ombrel (run as root).
set -euo pipefail
packages=(cmake ninja-build g++ clang pkg-config zlib1g-dev libgtest-dev libgmock-dev
          libbenchmark-dev libsdl2-dev pngcheck python3 64tass xvfb libgl1-mesa-dri xdotool)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    apt-get install -y --no-install-recommends "${missing[@]}"
fi
