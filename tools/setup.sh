#!/bin/bash
# Installs everything the build, the tests and the demo need on Debian 12.
# Safe to run again: it only installs what is missing.
set -euo pipefail

need_pkgs=(
  cmake make g++ doctest-dev
  clang libfuzzer-14-dev
  g++-mingw-w64-i686-win32 g++-mingw-w64-x86-64-win32
  wine wine32:i386 wine64
  xvfb xdotool imagemagick x11-apps x11-utils
  locales fonts-wqy-microhei
  python3-pil
  tesseract-ocr tesseract-ocr-chi-sim
)

SUDO=""
if [ "$(id -u)" != "0" ]; then SUDO="sudo"; fi

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
  $SUDO apt-get update
fi

missing=()
for p in "${need_pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

# Wine takes the Windows locale and its file-name character set from the host
# locale, so every locale the tests switch to must exist on the host.
want_locales=(en_US.UTF-8 zh_CN.UTF-8 de_DE.UTF-8 zh_TW.UTF-8)
have=$(locale -a 2>/dev/null | tr 'A-Z' 'a-z' | sed 's/utf8/utf-8/')
gen=0
for l in "${want_locales[@]}"; do
  key=$(echo "$l" | tr 'A-Z' 'a-z')
  if ! echo "$have" | grep -qx "$key"; then
    if ! grep -q "^$l UTF-8" /etc/locale.gen 2>/dev/null; then
      echo "$l UTF-8" | $SUDO tee -a /etc/locale.gen >/dev/null
    fi
    gen=1
  fi
done
if [ $gen = 1 ]; then
  $SUDO locale-gen
fi
echo "setup: ready"
