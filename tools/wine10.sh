#!/bin/bash
# The tests' second Windows: Debian 13's Wine 10, in a Debian 13 root of its
# own beside the Debian 12 host, which keeps its Wine 8.
# usage: wine10.sh make               makes the root once per machine (tools/setup.sh)
#        wine10.sh run <command...>   runs the command inside the root
#        wine10.sh where              prints the root's folder
#
# The root is made with debootstrap from the archive this machine's own apt
# sources name, once per machine and package list: it lives outside every
# checkout (CLEANUP_WINE10_HOME, /var/lib/cleanup-wine10 unless said), so a
# fresh clone on the same machine finds it made. It is made under a
# temporary name and renamed once whole, so a root half made by a run that
# was stopped is never used; a later run makes it anew.
#
# A command runs in a mount namespace of its own: the root sees the host's
# /proc, /dev, /sys and /tmp (the X servers' sockets and Wine's server
# folders are shared with the host) and the checkout (and the build folder)
# at their own paths. The mounts belong to that namespace alone: the host's
# mount table never changes, and they go with the command's last process.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
checkout=$(cd "$here/.." && pwd)
home=${CLEANUP_WINE10_HOME:-/var/lib/cleanup-wine10}
suite=trixie

# What the Windows tests use inside the root: Wine (32- and 64-bit), a
# screen and its tools, Python with the modules of the end-to-end tests, the
# OCR of the window's words, the signing check's tools, the window's font and
# the locales the tests switch to.
pkgs=(
  wine wine32:i386 wine64
  xvfb xdotool imagemagick x11-apps x11-utils
  python3 python3-pil python3-pefile
  tesseract-ocr tesseract-ocr-chi-sim
  osslsigncode openssl e2fsprogs procps
  fonts-wqy-microhei locales
)
locales=(en_US.UTF-8 zh_CN.UTF-8 de_DE.UTF-8 zh_TW.UTF-8)
stamp=$(printf '%s\n' "$suite" "${pkgs[@]}" "${locales[@]}" | sha256sum | cut -c1-12)
root=$home/$suite-$stamp

# The Debian archive of this machine's apt sources (a company's mirror, say).
debian_archive() {
  local codename
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
  apt-get indextargets --no-release-info --format '$(REPO_URI) $(RELEASE) $(TARGET_OF)' 2>/dev/null |
    awk -v c="$codename" '$3 == "deb" && ($2 == c || $2 == "stable" || $2 == "oldstable") { print $1; exit }'
}

# Runs a command inside <root> with the host's system folders and the given
# folders bound at their own paths; the working folder stays the same.
enter() {
  local dir=$1; shift
  local binds=()
  while [ "$1" != "--" ]; do binds+=("$1"); shift; done
  shift
  unshare --mount --propagation private -- bash -c '
    set -e
    dir=$1; cwd=$2; shift 2
    mount -t proc proc "$dir/proc"
    mount --rbind /dev "$dir/dev"
    mount --rbind /sys "$dir/sys"
    mount --bind /tmp "$dir/tmp"
    while [ "$1" != "--" ]; do
      mkdir -p "$dir$1"
      mount --bind "$1" "$dir$1"
      shift
    done
    shift
    exec chroot "$dir" /bin/bash -c "cd \"\$0\" 2>/dev/null || cd /; exec \"\$@\"" "$cwd" "$@"
  ' enter "$dir" "$PWD" "${binds[@]}" -- "$@"
}

make_root() {
  mkdir -p "$home"
  exec 9>"$home/.lock"
  flock 9
  if [ -x "$root/usr/bin/wine" ]; then return 0; fi
  local archive
  archive=$(debian_archive)
  if [ -z "$archive" ]; then echo "wine10: no Debian archive in this machine's apt sources" >&2; exit 1; fi
  local started=$SECONDS
  local new=$home/.new-$stamp
  rm -rf "$new"
  echo "wine10: making the Debian 13 root with Wine 10 in $root (once per machine)"
  debootstrap --variant=minbase --arch=amd64 "$suite" "$new" "$archive" >"$home/.debootstrap.log" 2>&1 || {
    tail -n 20 "$home/.debootstrap.log" >&2
    echo "wine10: debootstrap failed (log: $home/.debootstrap.log)" >&2
    exit 1
  }
  echo "deb $archive $suite main" >"$new/etc/apt/sources.list"
  # The host's ways of reaching that archive (proxies, checks it turns off).
  apt-config dump 2>/dev/null | grep '^Acquire::' >"$new/etc/apt/apt.conf.d/50host" || true
  printf '%s UTF-8\n' "${locales[@]}" >"$new/etc/locale.gen"
  # Nothing starts services inside the root.
  printf '#!/bin/sh\nexit 101\n' >"$new/usr/sbin/policy-rc.d"
  chmod 755 "$new/usr/sbin/policy-rc.d"
  enter "$new" -- /bin/bash -c '
    set -e
    export DEBIAN_FRONTEND=noninteractive
    dpkg --add-architecture i386
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "$@"
    locale-gen
    apt-get clean
    rm -rf /var/lib/apt/lists/*
  ' install "${pkgs[@]}" >"$home/.install.log" 2>&1 || {
    tail -n 20 "$home/.install.log" >&2
    echo "wine10: installing into the root failed (log: $home/.install.log)" >&2
    exit 1
  }
  if ! enter "$new" -- wine --version >/dev/null 2>&1; then
    echo "wine10: Wine does not start in the new root" >&2
    exit 1
  fi
  mv -T "$new" "$root"
  echo "wine10: root made in $(( SECONDS - started )) s ($(du -sh "$root" | cut -f1))"
  # A root of another package list is of no use now; one that a process
  # still runs in (a run of an older checkout) stays.
  local old
  for old in "$home/$suite"-*; do
    [ "$old" != "$root" ] && [ -d "$old" ] || continue
    if ! find /proc/[0-9]*/root -maxdepth 0 -lname "$old" 2>/dev/null | grep -q .; then
      echo "wine10: removing the unused root $old"
      rm -rf "$old"
    fi
  done
}

case "${1:-}" in
  make) make_root ;;
  where) echo "$root" ;;
  run)
    shift
    if [ ! -x "$root/usr/bin/wine" ]; then
      echo "wine10: no Wine 10 root at $root: tools/setup.sh makes it" >&2
      exit 1
    fi
    binds=("$checkout")
    build=${BUILD_DIR:-$checkout/build}
    case "$build/" in "$checkout"/*) ;; *) [ -d "$build" ] && binds+=("$(cd "$build" && pwd)") ;; esac
    enter "$root" "${binds[@]}" -- "$@"
    ;;
  *) sed -n '4,6p' "$0" | sed 's/^# //' >&2; exit 2 ;;
esac
