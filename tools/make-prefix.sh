#!/bin/bash
# Creates a throwaway Wine prefix for tests and the demo, then cuts every tie
# it has to the host: no Z: drive, and real folders instead of the links to
# the home folder that Wine puts under drive_c/users/.
# usage: make-prefix.sh <prefix dir> [win32|win64]
#
# Booting a prefix is the slowest thing Wine does (minutes where 32-bit code
# runs under an emulator), so each folder boots one pristine template per
# architecture (.template-<arch> beside the prefixes) and every prefix starts
# as a copy of it. The template is never used by a test itself.
set -euo pipefail
prefix=$1
arch=${2:-win32}
case "$prefix" in /*) ;; *) prefix=$(pwd)/$prefix ;; esac
if [ -f "$prefix/.ready" ]; then exit 0; fi
mkdir -p "$(dirname "$prefix")"
template="$(dirname "$prefix")/.template-$arch"

boot_template() {
  local dir=$1
  rm -rf "$dir"
  export WINEPREFIX="$dir" WINEARCH="$arch" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  unset DISPLAY
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w || true

  # Wine writes the user folders while it boots; the links appear then.
  rm -f "$dir/dosdevices/z:"
  find "$dir/drive_c/users" -type l -print0 | while IFS= read -r -d '' entry; do
    rm -f "$entry"
    mkdir -p "$entry"
  done
  # Nothing may lead out of the prefix.
  if find "$dir/drive_c" -type l -lname '/*' | grep -q . ; then
    echo "make-prefix: links to the host remain:" >&2
    find "$dir/drive_c" -type l -lname '/*' >&2
    return 1
  fi
  if [ -e "$dir/dosdevices/z:" ]; then echo "make-prefix: Z: still mapped" >&2; return 1; fi
  if [ ! -d "$dir/drive_c/windows" ]; then echo "make-prefix: wineboot made no Windows folder in $dir" >&2; return 1; fi

  # A Chinese-capable stand-in for the window's font face.
  local font=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
  if [ -f "$font" ]; then
    cp "$font" "$dir/drive_c/windows/Fonts/wqy-microhei.ttc"
    cat > "$dir/drive_c/fonts.reg" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"Microsoft YaHei"="WenQuanYi Micro Hei"
REG
    wine regedit /S 'C:\fonts.reg' >/dev/null 2>&1 || true
    rm -f "$dir/drive_c/fonts.reg"
    wineserver -w || true
  fi
  touch "$dir/.ready"
}

(
  flock 8
  if [ ! -f "$template/.ready" ]; then boot_template "$template"; fi
) 8>"$template.lock"

rm -rf "$prefix"
cp -a "$template" "$prefix"
rm -f "$prefix/.ready"
touch "$prefix/.ready"
echo "make-prefix: $prefix ($arch) ready"
