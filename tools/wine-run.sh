#!/bin/bash
# Runs a Windows program of the build under Wine in a test prefix.
# usage: wine-run.sh <prefix dir> <host path of program.exe> [args...]
# Each run starts in a fresh copy of the folder's template (the host is cut
# off from it), so nothing a run left, whether it passed or failed, decides
# the next one: a prefix is never reused as it stands. The program's folder
# is copied into the prefix as C:\bin and the program runs from there, so
# tests never touch a host path. Windows need a display: when none is given,
# a private Xvfb serving this prefix is started. Run it through tools/own.sh,
# as CTest does, which ends that Xvfb, the prefix's wineserver and every
# program left running when the test ends.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
prefix=$1; shift
exe=$1; shift
arch=win32
# A prefix whose name begins with "win64" is a 64-bit one.
case "$(basename "$prefix")" in win64*) arch=win64 ;; esac
mkdir -p "$(dirname "$prefix")"
(
  flock 9
  if [ -e "$prefix" ]; then
    # Whatever still runs in the old prefix is of this test (its prefix is
    # its own, CTest runs its locales one at a time): it ends first.
    WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true
    rm -rf "$prefix"
    if [ -e "$prefix" ]; then echo "wine-run: could not remove the old prefix $prefix" >&2; exit 1; fi
  fi
  bash "$here/make-prefix.sh" "$prefix" "$arch" >/dev/null
  mkdir -p "$prefix/drive_c/bin"
  cp -rup "$(dirname "$exe")/." "$prefix/drive_c/bin/"
) 9>"$prefix.lock" || exit 1
export WINEPREFIX="$prefix" WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# The prefix's wineserver stays up for 30 s after its last program, so each
# program the test starts finds Wine's own services running instead of
# starting them again (many seconds where 32-bit code runs under an
# emulator); tools/own.sh ends it with the test.
wineserver -p30 >/dev/null 2>&1 || true
if [ -z "${DISPLAY:-}" ]; then
  DISPLAY=$(bash "$here/xvfb-for.sh" "$prefix" "${SCREEN_SIZE:-1024x768}") || exit 1
  export DISPLAY
fi
# A test whose prefix needs a setting before its program starts (a Wine
# setting for that program) has it made first: tests/win/<name>.pre.sh
# <prefix dir>. The files and links a case works on are made by the case.
pre="$here/../tests/win/$(basename "$exe" .exe).pre.sh"
if [ -f "$pre" ]; then bash "$pre" "$prefix" || exit 1; fi
cd "$prefix/drive_c/bin"
# Wine's own services (explorer, services, winedevice, ...) start with the
# first program of a prefix and inherit its standard handles. Were those the
# test's pipe, the test would end only when they do: 30 s after its last
# program, with the wineserver. The program writes to a file instead, which
# is passed on to this script's output as it grows.
out=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX")
trap 'rm -f "$out"' EXIT
wine "C:\\bin\\$(basename "$exe")" "$@" >"$out" 2>&1 </dev/null &
pid=$!
tail -s 0.2 -n +1 -f --pid=$pid "$out" &
follower=$!
wait $pid
rc=$?
wait $follower
# A program that crashed or was ended from outside may have written
# nothing: its exit code says how it ended (the host keeps its low byte:
# 5 for an access fault, 0xC0000005).
if [ $rc != 0 ]; then printf 'wine-run: %s ended with exit code %d\n' "$(basename "$exe")" "$rc" >&2; fi
exit $rc
