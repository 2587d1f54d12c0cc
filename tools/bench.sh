#!/bin/bash
# Builds the program and its benchmarks and prints the figures of
# tools/bench/bench.py: size, start to visible window, own overhead of a whole
# uninstall, tree deletion, logging and painting (docs/testing.md, Benchmarks).
# usage: bench.sh [runs]      BENCH_ONLY=1,4 runs only those figures
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
bash "$root/tools/build.sh" --target cleanup stage_tool log_bench bench_cases minimal_window >/dev/null
exec /usr/bin/python3 "$root/tools/bench/bench.py" "$build" "${1:-3}"
