#!/usr/bin/env bash
# Set up, build a release tree in build/ and start the emulator with any arguments given.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
rom_dir=${OMBREL_ROM_DIR:-$PWD/roms}
[ -d "$rom_dir" ] || { [ -d ../shared/roms ] && rom_dir=$(cd ../shared/roms && pwd); }
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DOMBREL_ROM_DIR="$rom_dir"
cmake --build build
exec build/frontend/Ombrel "$@"
