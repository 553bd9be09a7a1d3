#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while (default 30 s), all at
# once. Seeds and findings stay in build-fuzz/; a crash fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
bash tools/setup.sh
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DOMBREL_FUZZ=ON -DOMBREL_TESTS=OFF -DOMBREL_BENCH=OFF
cmake --build build-fuzz -j "$(nproc)"
pids=() names=()
for fuzzer in build-fuzz/fuzz/fuzz_*; do
    [ -x "$fuzzer" ] || continue
    name=$(basename "$fuzzer")
    mkdir -p "build-fuzz/corpus/$name" "build-fuzz/findings/$name"
    "$fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=0 \
        -artifact_prefix="build-fuzz/findings/$name/" "build-fuzz/corpus/$name" \
        > "build-fuzz/$name.log" 2>&1 &
    pids+=($!) names+=("$name")
done
failed=0
for i in "${!pids[@]}"; do
    if wait "${pids[$i]}"; then
        echo "fuzz: ${names[$i]} ran ${seconds} s without a finding"
    else
        echo "fuzz: ${names[$i]} FAILED"; tail -n 40 "build-fuzz/${names[$i]}.log"; failed=1
    fi
done
exit $failed
