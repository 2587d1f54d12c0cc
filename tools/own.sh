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
# Should this script itself be killed (CTest's time limit kills the test's
# process tree, which daemons such as a wineserver have left), a watcher
# outside the run ends what the run left, within a second. It carries
# neither variable, so no count of this checkout's processes takes it for
# one of the run's.
env -u CLEANUP_RUN -u CLEANUP_CHECKOUT setsid bash -c '
  while kill -0 "$1" 2>/dev/null; do sleep 1; done
  exec /usr/bin/python3 "$2" --end --quiet --run "$3"' watch $$ "$here/leftovers.py" "$CLEANUP_RUN" \
  </dev/null >/dev/null 2>&1 &
watcher=$!
"$@" &
child=$!
# A signal goes on to the command; what it leaves is ended below.
trap 'kill -TERM "$child" 2>/dev/null' INT TERM HUP
while :; do
  wait "$child"
  rc=$?
  kill -0 "$child" 2>/dev/null || break
done
kill "$watcher" 2>/dev/null
/usr/bin/python3 "$here/leftovers.py" --end --quiet --run "$CLEANUP_RUN" ||
  echo "own.sh: processes of this run could not be ended" >&2
exit $rc
