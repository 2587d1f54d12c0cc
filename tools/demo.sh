#!/bin/bash
# README command 1: set up the machine, build cleanup.exe and run it in a
# fresh throwaway Wine prefix, then show what it did.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/setup.sh"
bash "$root/tools/build.sh" --target cleanup
build=${BUILD_DIR:-$root/build}
exe="$build/bin/cleanup.exe"

prefix="$build/demo/prefix"
rm -rf "$prefix" "$prefix.lock"
bash "$root/tools/make-prefix.sh" "$prefix" win32
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$prefix/drive_c/demo"
cp "$exe" "$prefix/drive_c/demo/cleanup.exe"

if [ -z "${DISPLAY:-}" ]; then
  DISPLAY=$(bash "$root/tools/xvfb-for.sh" "$prefix" 1024x768)
  export DISPLAY
fi
echo "== running C:\\demo\\cleanup.exe"
set +e
(cd "$prefix/drive_c/demo" && wine 'C:\demo\cleanup.exe')
rc=$?
set -e
wineserver -w || true
echo "== exit code: $rc"
log=$(find "$prefix/drive_c/users" -path '*Temp/Tavrin/Orvanta/cleanup.log' | head -1)
echo "== log: $log"
[ -n "$log" ] && tr -d '\r' < "$log"
echo
echo "cleanup.exe, ready to copy to a Windows PC: $exe"
