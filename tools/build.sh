#!/usr/bin/env bash
# Set up, build the emulator in build/ and start it with any arguments given: in its
# window when there is a display, else headless to the READY prompt, with a screenshot.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
rom_dir=${OMBREL_ROM_DIR:-$PWD/roms}
[ -d "$rom_dir" ] || { [ -d ../shared/roms ] && rom_dir=$(cd ../shared/roms && pwd); }
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DOMBREL_ROM_DIR="$rom_dir" \
    -DOMBREL_TESTS=OFF -DOMBREL_BENCH=OFF
cmake --build build --target Ombrel
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    exec build/frontend/Ombrel "$@"
fi
# No display: the machine runs without a window until it has booted, and its last frame
# shows where it got to.
screenshot=$PWD/build/ombrel-ready.png
rm -f "$screenshot"
echo "No display: running the emulator without a window to the READY prompt"
status=0
build/frontend/Ombrel --no-output -warp -limitcycles 3000000 -exitscreenshot "$screenshot" "$@" ||
    status=$?
# The cycle limit ends the run with 1: that is the run going as planned.
if [ "$status" -ne 1 ] && [ "$status" -ne 0 ]; then
    echo "The emulator ended with exit code $status" >&2
    exit "$status"
fi
if [ ! -s "$screenshot" ]; then
    echo "The emulator wrote no screenshot to $screenshot" >&2
    exit 1
fi
echo "Screenshot of the screen: $screenshot"
