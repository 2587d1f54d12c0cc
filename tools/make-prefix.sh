#!/bin/bash
# Creates a throwaway Wine prefix for tests and the demo, then cuts every tie
# it has to the host: no Z: drive, and real folders instead of the links to
# the home folder that Wine puts under drive_c/users/.
# usage: make-prefix.sh <prefix dir> [win32|win64]
set -euo pipefail
prefix=$1
arch=${2:-win32}
case "$prefix" in /*) ;; *) prefix=$(pwd)/$prefix ;; esac
if [ -f "$prefix/.ready" ]; then exit 0; fi
rm -rf "$prefix"
mkdir -p "$(dirname "$prefix")"
export WINEPREFIX="$prefix" WINEARCH="$arch" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
wineboot -i >/dev/null 2>&1 || true
wineserver -w || true

# Wine writes the user folders while it boots; the links appear then.
rm -f "$prefix/dosdevices/z:"
find "$prefix/drive_c/users" -type l -print0 | while IFS= read -r -d '' entry; do
  rm -f "$entry"
  mkdir -p "$entry"
done
# Nothing may lead out of the prefix.
if find "$prefix/drive_c" -type l -lname '/*' | grep -q . ; then
  echo "make-prefix: links to the host remain:" >&2
  find "$prefix/drive_c" -type l -lname '/*' >&2
  exit 1
fi
if [ -e "$prefix/dosdevices/z:" ]; then echo "make-prefix: Z: still mapped" >&2; exit 1; fi

# A Chinese-capable stand-in for the window's font face.
font=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
if [ -f "$font" ]; then
  cp "$font" "$prefix/drive_c/windows/Fonts/wqy-microhei.ttc"
  cat > "$prefix/drive_c/fonts.reg" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"Microsoft YaHei"="WenQuanYi Micro Hei"
REG
  wine regedit /S 'C:\fonts.reg' >/dev/null 2>&1 || true
  rm -f "$prefix/drive_c/fonts.reg"
  wineserver -w || true
fi
touch "$prefix/.ready"
echo "make-prefix: $prefix ($arch) ready"
