#!/usr/bin/env bash
# Set up, then build and run every test twice: a release tree, and a tree built with
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
rom_dir=${OMBREL_ROM_DIR:-$PWD/roms}
[ -d "$rom_dir" ] || { [ -d ../shared/roms ] && rom_dir=$(cd ../shared/roms && pwd); }
jobs=$(nproc)

run_tree() {
    local dir=$1; shift
    cmake -S . -B "$dir" -G Ninja -DOMBREL_ROM_DIR="$rom_dir" "$@"
    cmake --build "$dir" -j "$jobs"
    ctest --test-dir "$dir" -j "$jobs" --output-on-failure
}

echo "== release build =="
run_tree build-release -DCMAKE_BUILD_TYPE=Release
echo "== address and undefined-behaviour sanitizers =="
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    run_tree build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMBREL_ASAN=ON -DOMBREL_BENCH=OFF
