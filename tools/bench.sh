#!/bin/bash
# Runs the benchmarks under Wine in the test prefix and prints their figures.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
bash "$root/tools/build.sh" --target log_bench >/dev/null
bash "$root/tools/wine-run.sh" "$build/wine/prefix32" "$build/bin/log_bench.exe" "${1:-200000}"
