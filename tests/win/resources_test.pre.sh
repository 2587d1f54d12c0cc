#!/bin/bash
# For resources_test: the prefix reports Windows 10 to this program (Wine's
# own setting for one program), so that the test sees whether the manifest's
# supported systems lift the version lie of Windows 8.1 and later.
# usage: resources_test.pre.sh <prefix dir>
set -euo pipefail
[ -d "$1/drive_c" ] || { echo "no prefix at $1" >&2; exit 1; }
WINEPREFIX=$1 WINEDEBUG=-all wine reg add 'HKCU\Software\Wine\AppDefaults\resources_test.exe' \
  /v Version /t REG_SZ /d win10 /f >/dev/null 2>&1
