#!/bin/bash
# README command 2: set up the machine, build, run every test through CTest.
# Ends with CTest's summary and the whole command's time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
started=$(date +%s)
report_time() {
  local s=$(( $(date +%s) - started ))
  echo "test.sh: $(( s / 60 )) min $(( s % 60 )) s in all (set-up, build and tests)"
}
trap report_time EXIT
bash "$root/tools/setup.sh"
bash "$root/tools/build.sh"
cd "${BUILD_DIR:-$root/build}"
# Two tests for each core: a test spends part of its time waiting (for a
# window, a pause of the program, a process's end); with one test more than
# there are cores, a sixth of the two cores' time still went unused.
ctest --output-on-failure -j"$(( $(nproc) * 2 ))" "$@"
