#!/bin/bash
# One bounded fuzz run for CTest: a fresh copy of the seeds in the build tree
# (the fuzzer adds what it finds there, never to the source tree), a fixed
# seed and a time limit. A crash or a failed check ends it with non-zero; the
# input that did it is kept in <work>/artifacts/.
# Usage: run_fuzz.sh <fuzzer> <seed folder> <work folder> <seconds> [fuzzer options]
set -euo pipefail
fuzzer=$1 seeds=$2 work=$3 seconds=$4
shift 4
if [ ! -d "$seeds" ] || [ -z "$(ls -A "$seeds")" ]; then
  echo "run_fuzz: no seeds in $seeds" >&2
  exit 1
fi
rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts"
cp "$seeds"/* "$work/corpus/"
exec "$fuzzer" -seed=1 -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
     -artifact_prefix="$work/artifacts/" "$@" "$work/corpus"
