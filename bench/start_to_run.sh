#!/bin/sh
# From the start of a file to its program's first instruction, in emulated cycles: a
# program, a 40-block disk in the true drive in each fast-loading mode, and a ZIP archive
# of the disk, each started as the command line starts it on a machine just switched on
# (2390520 cycles of boot before the first typed key, then LOAD and RUN).
#
#   bench/start_to_run.sh [path/to/ombrel_bench]
set -eu

binary=${1:-build/bench/ombrel_bench}
if [ ! -x "$binary" ]; then
    echo "no benchmark binary at $binary (build it, or pass its path)" >&2
    exit 2
fi

json=$(mktemp)
trap 'rm -f "$json"' EXIT
"$binary" --benchmark_filter='BM_Start(Program|Disk|ZipOfDisk)' --benchmark_format=json \
    >"$json" 2>/dev/null

python3 - "$json" <<'EOF_PY'
import json, sys
media = {"BM_StartProgram": "PRG", "BM_StartDisk/0": "D64, fast loading off",
         "BM_StartDisk/1": "D64, compatible", "BM_StartDisk/2": "D64, super fast",
         "BM_StartZipOfDisk/1": "ZIP of a D64, compatible"}
failed = False
print("%-26s %12s %10s %10s" % ("medium", "cycles", "emulated", "host ms"))
for run in json.load(open(sys.argv[1]))["benchmarks"]:
    name = run["name"].split("/iterations")[0]
    label = media.get(name, name)
    if run.get("error_occurred"):
        print("%-26s %s" % (label, run.get("error_message", "failed")))
        failed = True
        continue
    cycles = int(run["cycles"])
    print("%-26s %12d %9.2fs %10.1f" % (label, cycles, cycles / 985249, run["real_time"]))
sys.exit(1 if failed else 0)
EOF_PY
