#!/bin/bash
# README command 2: set up the machine, build, run every test through CTest:
# the native tests and fuzz targets once, every Windows test and end-to-end
# table under both Wines (win8.* on the host's Wine 8, win10.* in the Wine 10
# root), in one CTest run. Ends with CTest's summary, the count of this
# checkout's processes left running (none may be: the run fails otherwise),
# and the whole command's time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
started=$(date +%s)
# Every process the command starts carries the checkout's path in its
# environment (tools/leftovers.py): so are its own told from those of a run
# in another checkout.
export CLEANUP_CHECKOUT=$root
finish() {
  local rc=$?
  trap - EXIT INT TERM HUP
  # Each test ends what it started (tools/own.sh); anything of this checkout
  # still running now is a fault of the run: it is named, ended, and fails
  # the command.
  if ! /usr/bin/python3 "$root/tools/leftovers.py" --checkout "$root" --build "$build"; then
    echo "test.sh: processes of this checkout were left running (above): ended; the run fails"
    /usr/bin/python3 "$root/tools/leftovers.py" --end --quiet --checkout "$root" --build "$build" || true
    [ $rc != 0 ] || rc=1
  else
    echo "test.sh: no Xvfb, wineserver or Windows program of this checkout left running"
  fi
  local s=$(( $(date +%s) - started ))
  echo "test.sh: $(( s / 60 )) min $(( s % 60 )) s in all (set-up, build and tests)"
  exit $rc
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP
bash "$root/tools/setup.sh"
bash "$root/tools/build.sh"
cd "$build"
# Two tests for each core: a test spends part of its time waiting (for a
# window, a pause of the program, a process's end); with one test more than
# there are cores, a sixth of the two cores' time still went unused.
ctest --output-on-failure -j"$(( $(nproc) * 2 ))" "$@"
