#!/bin/sh
# Headless speed of the whole machine at the READY prompt: emulated seconds per wall
# second of a warp run, and its peak resident memory.
#
#   bench/headless_speed.sh [path/to/Ombrel]
#
# Targets: at least 100 times real time, peak resident memory under 64 MB.
set -eu

binary=${1:-build/frontend/Ombrel}
if [ ! -x "$binary" ]; then
    echo "no emulator binary at $binary (build it, or pass its path)" >&2
    exit 2
fi
if [ ! -x /usr/bin/time ]; then
    echo "/usr/bin/time is missing (Debian package: time)" >&2
    exit 2
fi

# 300 emulated seconds: 295574700 cycles at 985249 cycles a second. The warp loop counts
# 19700 cycles a slice and adds its boot headroom of 2950520 cycles to the limit.
cycles=295574700
emulated=$(awk -v c="$cycles" 'BEGIN { printf "%.3f", (c + 2950520) / 985000 }')

report=$(mktemp)
trap 'rm -f "$report"' EXIT
status=0
/usr/bin/time -f '%e %M' -o "$report" "$binary" --no-output -warp -limitcycles "$cycles" ||
    status=$?
if [ "$status" -ne 1 ]; then
    echo "the run ended with exit code $status, expected 1 (cycle limit)" >&2
    exit 1
fi

# GNU time puts "Command exited with non-zero status 1" before its own line.
read -r wall peak_kb <<EOF_REPORT
$(tail -n 1 "$report")
EOF_REPORT
awk -v wall="$wall" -v emu="$emulated" -v kb="$peak_kb" 'BEGIN {
    if (wall <= 0) wall = 0.01 # below the resolution of time(1)
    speed = emu / wall
    mb = kb / 1024
    printf "emulated %.1f s in %.2f s wall: %.1f x real time\n", emu, wall, speed
    printf "peak resident memory: %.1f MB\n", mb
    ok = (speed >= 100 && mb < 64)
    printf "targets (>= 100 x, < 64 MB): %s\n", ok ? "met" : "NOT met"
    exit ok ? 0 : 1
}'
