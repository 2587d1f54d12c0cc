#!/bin/bash
# Creates a throwaway Wine prefix for tests and the demo, then cuts every tie
# it has to the host: no Z: drive, and real folders instead of the links to
# the home folder that Wine puts under drive_c/users/.
# usage: make-prefix.sh <prefix dir> [win32|win64] [classic] [winver=<version>]
#        make-prefix.sh --template <folder> [win32|win64] [setting...]
#                         only the template the prefixes of <folder> start from
#   classic          Wine's theme off (the classic look of the common controls)
#   winver=<version> the Windows version the prefix reports (winecfg -v)
#
# Booting a prefix is the slowest thing Wine does (minutes where 32-bit code
# runs under an emulator), so each folder boots one pristine template per
# architecture (.template-<arch> beside the prefixes) and every prefix starts
# as a copy of it. A prefix with settings starts as a copy of a template with
# those settings (.template-<arch>-<settings>), itself made once from the
# plain one. Templates are never used by a test themselves.
set -euo pipefail
template_only=0
if [ "${1:-}" = "--template" ]; then template_only=1; shift; fi
prefix=$1
arch=${2:-win32}
shift $(( $# < 2 ? $# : 2 ))
classic=0
winver=
for setting in "$@"; do
  case "$setting" in
    classic) classic=1 ;;
    winver=?*) winver=${setting#winver=} ;;
    *) echo "make-prefix: unknown setting '$setting'" >&2; exit 2 ;;
  esac
done
case "$prefix" in /*) ;; *) prefix=$(pwd)/$prefix ;; esac
if [ $template_only = 1 ]; then folder=$prefix; else folder=$(dirname "$prefix"); fi
if [ $template_only = 0 ] && [ -f "$prefix/.ready" ]; then exit 0; fi
mkdir -p "$folder"
base="$folder/.template-$arch"
template=$base
[ $classic = 1 ] && template="$template-classic"
[ -n "$winver" ] && template="$template-$winver"

boot_template() {
  local dir=$1
  rm -rf "$dir"
  export WINEPREFIX="$dir" WINEARCH="$arch" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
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

# A copy of a prefix that shares the system's binaries with the original:
# about 850 of a prefix's 880 files (600 MB of 32-bit one, 1.3 GB of a 64-bit
# one) are Wine's programs, libraries and fonts, which Wine and the tests
# only ever read, and a test that removes or renames one removes or renames
# its own link. A full copy of each of a hundred prefixes filled the disk.
# Everything else (the registry, the .ini files, the update stamp ...) is a
# copy of its own, since Wine rewrites such files in place.
copy_prefix() {
  local from=$1 to=$2
  rm -rf "$to"
  cp -al "$from" "$to"
  find "$to" -type f ! -iregex "$shared_files" -print0 |
    while IFS= read -r -d '' file; do
      cp -p "$file" "$file.own" && mv -f "$file.own" "$file"
    done
}
shared_files='.*\.\(dll\|exe\|sys\|drv\|ocx\|tlb\|nls\|ttf\|ttc\|fon\|acm\|cpl\|ax\|com\|ds\|tsp\|msstyles\|dll16\|exe16\|drv16\|mod16\)'

# A template with settings: a copy of the plain one, the settings applied.
settle_template() {
  local dir=$1
  copy_prefix "$base" "$dir"
  rm -f "$dir/.ready"
  export WINEPREFIX="$dir" WINEARCH="$arch" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  unset DISPLAY
  if [ -n "$winver" ]; then wine winecfg -v "$winver" >/dev/null 2>&1; fi
  # Wine themes the common controls of every program; Windows themes only
  # those of programs that ask for version 6 of the controls, which
  # cleanup.exe does not. The classic look lets the progress bar take its
  # own colours, as on Windows.
  if [ $classic = 1 ]; then
    wine reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\ThemeManager' \
      /v ThemeActive /t REG_SZ /d 0 /f >/dev/null 2>&1
  fi
  wineserver -w || true
  # A setting that did not take would change every test in the prefix.
  if [ $classic = 1 ] && ! grep -q '^"ThemeActive"="0"' "$dir/user.reg"; then
    echo "make-prefix: the classic look did not take in $dir" >&2
    return 1
  fi
  touch "$dir/.ready"
}

(
  flock 8
  if [ ! -f "$base/.ready" ]; then boot_template "$base"; fi
) 8>"$base.lock"
if [ "$template" != "$base" ]; then
  (
    flock 8
    if [ ! -f "$template/.ready" ]; then settle_template "$template"; fi
  ) 8>"$template.lock"
fi
if [ $template_only = 1 ]; then exit 0; fi

copy_prefix "$template" "$prefix"
rm -f "$prefix/.ready"
touch "$prefix/.ready"
echo "make-prefix: $prefix ($arch${*:+, $*}) ready"
