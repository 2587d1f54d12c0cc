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
  python3-pil zopfli
  osslsigncode openssl python3-pefile
  tesseract-ocr tesseract-ocr-chi-sim
  debootstrap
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
# Wine runs 32-bit Windows programs in 32-bit Linux processes. Some virtual
# machines run no 32-bit x86 code at all (the kernel's IA-32 emulation is
# switched off); there those processes run under qemu's user-mode emulator,
# registered with the kernel as the handler of 32-bit x86 programs. Debian 12's
# qemu (7.2) needs about a minute to start one Wine process; qemu 10 (Debian
# 13's static build, taken from Debian's archive) needs a second or two.
qemu=/usr/local/lib/cleanup-qemu/qemu-i386
if ! /usr/lib/wine/wine --version >/dev/null 2>&1 || [ -e /proc/sys/fs/binfmt_misc/qemu-i386 ]; then
  if [ ! -x "$qemu" ]; then
    echo "setup: this machine runs no 32-bit x86 code; fetching qemu 10's user-mode emulator"
    apt_dir=$(mktemp -d)
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial"
    # The archive this machine's own Debian sources name (a company mirror,
    # say), with the next release's suite.
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
    archive=$(apt-get indextargets --no-release-info --format '$(REPO_URI) $(RELEASE) $(TARGET_OF)' 2>/dev/null |
              awk -v c="$codename" '$3 == "deb" && ($2 == c || $2 == "stable" || $2 == "oldstable") { print $1; exit }')
    if [ -z "$archive" ]; then
      echo "setup: no Debian archive for $codename in this machine's apt sources" >&2
      exit 1
    fi
    echo "deb $archive trixie main" >"$apt_dir/sources.list"
    apt_opts=(-o Dir::Etc::sourcelist="$apt_dir/sources.list" -o Dir::Etc::sourceparts=/dev/null
              -o Dir::State::lists="$apt_dir/lists" -o Dir::Cache::archives="$apt_dir/archives"
              -o APT::Get::List-Cleanup=0 -o Debug::NoLocking=1)
    $SUDO apt-get "${apt_opts[@]}" update >/dev/null
    (cd "$apt_dir" && $SUDO apt-get "${apt_opts[@]}" download qemu-user:amd64 >/dev/null 2>&1)
    deb=$(ls "$apt_dir"/qemu-user_*.deb)
    $SUDO dpkg-deb -x "$deb" "$apt_dir/root"
    $SUDO install -D -m 755 "$apt_dir/root/usr/bin/qemu-i386" "$qemu"
    $SUDO rm -rf "$apt_dir"
  fi
  binfmt=/proc/sys/fs/binfmt_misc
  [ -e "$binfmt/register" ] || $SUDO mount -t binfmt_misc binfmt_misc "$binfmt"
  if [ -e "$binfmt/qemu-i386" ] && ! grep -qx "interpreter $qemu" "$binfmt/qemu-i386"; then
    echo -1 | $SUDO tee "$binfmt/qemu-i386" >/dev/null   # another emulator: replace it
  fi
  if [ ! -e "$binfmt/qemu-i386" ]; then
    # ELF, 32-bit, little-endian, executable or shared object, machine i386.
    magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
    mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
    echo ":qemu-i386:M::$magic:$mask:$qemu:F" | $SUDO tee "$binfmt/register" >/dev/null
  fi
  echo 1 | $SUDO tee "$binfmt/qemu-i386" >/dev/null
  if ! /usr/lib/wine/wine --version >/dev/null 2>&1; then
    echo "setup: 32-bit Wine can't run on this machine, even under qemu" >&2
    exit 1
  fi
fi
# The second Windows of the tests: Debian 13's Wine 10 in a root of its own,
# made once per machine (tools/wine10.sh).
bash "$(dirname "$0")/wine10.sh" make
echo "setup: ready"
