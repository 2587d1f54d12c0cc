#!/bin/bash
# One bounded fuzz run for CTest: a fresh copy of the seeds in the build tree
# (the fuzzer adds what it finds there, never to the source tree), a fixed
# seed and a limit: a number of inputs (the same inputs on every run), or
# seconds ("600s") for a longer search by hand. A crash or a failed check
# ends it with non-zero; the input that did it is kept in <work>/artifacts/.
# Usage: run_fuzz.sh <fuzzer> <seed folder> <work folder> <inputs>|<seconds>s [fuzzer options]
set -euo pipefail
fuzzer=$1 seeds=$2 work=$3 limit=$4
shift 4
case "$limit" in
  *[!0-9s]* | s* | *s?* | "") echo "run_fuzz: the limit is a number of inputs or seconds (600s): $limit" >&2; exit 2 ;;
  *s) limit_option=(-max_total_time="${limit%s}") ;;
  *) limit_option=(-runs="$limit") ;;
esac
if [ ! -d "$seeds" ] || [ -z "$(ls -A "$seeds")" ]; then
  echo "run_fuzz: no seeds in $seeds" >&2
  exit 1
fi
rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts"
cp "$seeds"/* "$work/corpus/"
exec "$fuzzer" -seed=1 "${limit_option[@]}" -timeout=10 -print_final_stats=1 \
     -artifact_prefix="$work/artifacts/" "$@" "$work/corpus"
