#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build and test Ombrel (run as root).
set -euo pipefail
# clang's sanitizer and fuzzer runtimes (libclang-rt-14-dev) are only recommended by clang,
# and recommendations are not installed here: name every package the build needs.
packages=(cmake ninja-build g++ clang libclang-rt-14-dev pkg-config zlib1g-dev libpng-dev
          libgtest-dev libgmock-dev libbenchmark-dev libsdl2-dev libx11-dev libgl-dev
          pngcheck python3 64tass xvfb libgl1-mesa-dri xdotool cc1541
          shared-mime-info xdg-utils libglib2.0-bin sox locales zip acme sidplayfp)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    apt-get install -y --no-install-recommends "${missing[@]}"
fi
# Numbers must read and print the same under a locale with a decimal comma; one test
# needs such a locale to exist.
if ! locale -a 2>/dev/null | grep -qix 'de_DE.utf-\?8'; then
    localedef -i de_DE -c -f UTF-8 de_DE.UTF-8
fi
