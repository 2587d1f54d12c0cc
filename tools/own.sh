#!/bin/bash
# Runs a command of the tests (or the demo) and, when it ends, by itself, by a
# failure or by Ctrl-C, ends everything it started and left: its Xvfb, its
# prefixes' wineservers, Windows programs still running. Each of them is
# known by the variable CLEANUP_RUN, which every process inherits, with a
# value of this run alone (tools/leftovers.py), so a run in progress in
# another checkout, or another test of this one, is left alone.
# usage: own.sh <command> [args...]   exits with the command's exit code
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
CLEANUP_CHECKOUT=${CLEANUP_CHECKOUT:-$(cd "$here/.." && pwd)}
CLEANUP_RUN=$(cat /proc/sys/kernel/random/uuid)
export CLEANUP_CHECKOUT CLEANUP_RUN
"$@" &
child=$!
# A signal goes on to the command; what it leaves is ended below.
trap 'kill -TERM "$child" 2>/dev/null' INT TERM HUP
while :; do
  wait "$child"
  rc=$?
  kill -0 "$child" 2>/dev/null || break
done
/usr/bin/python3 "$here/leftovers.py" --end --quiet --run "$CLEANUP_RUN" ||
  echo "own.sh: processes of this run could not be ended" >&2
exit $rc
