#!/bin/bash
# Builds cleanup.exe twice from the same sources, in two temporary folders of
# different paths, with the sources' file times and the clock's time zone
# differing, and checks that the two files are the same bytes; with a third
# argument, also that the given build (build/bin/cleanup.exe) is those bytes.
# Only the program is built (no tests, no fixtures).
# usage: check_reproducible.sh <source root> [<built cleanup.exe>]
set -euo pipefail
root=$(cd "$1" && pwd)
shipped=${2:-}
work=$(mktemp -d /tmp/cleanup-repro.XXXXXX)
trap 'rm -rf "$work"' EXIT

# The working tree's files as git sees them (tracked, and new ones not
# ignored), so that uncommitted changes are built too; no build trees.
copy_sources() {
  mkdir -p "$1"
  if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$root" && git ls-files -z --cached --others --exclude-standard |
       tar --null --ignore-failed-read -cf - -T - 2>/dev/null) | tar -xf - -C "$1"
  else
    tar -C "$root" --exclude=./build --exclude='./build-*' --exclude=./.git -cf - . | tar -xf - -C "$1"
  fi
}

build_at() {  # <source folder> <build folder> <time zone>
  TZ=$3 cmake -S "$1" -B "$2" -DCMAKE_TOOLCHAIN_FILE="$1/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCLEANUP_TESTS=OFF >/dev/null
  TZ=$3 cmake --build "$2" --target cleanup -j"$(nproc)" >/dev/null
}

first=$work/a/src
second=$work/second-build/a/longer/path/to/the/sources
copy_sources "$first"
copy_sources "$second"
# The first copy's files carry a time long past, the second's the present.
find "$first" -exec touch -h -d "2001-02-03 04:05:06" {} +
build_at "$first" "$work/a/build" UTC
sleep 1  # a later second, whatever the build's own length
build_at "$second" "$work/b-out" Asia/Shanghai

status=0
a=$work/a/build/cleanup.exe
b=$work/b-out/cleanup.exe
if ! cmp -s "$a" "$b"; then
  echo "two builds differ: $(cmp -l "$a" "$b" | wc -l) bytes; the first ones (offset, byte, byte):"
  cmp -l "$a" "$b" | head -8
  status=1
fi
if [ -n "$shipped" ] && ! cmp -s "$a" "$shipped"; then
  echo "$shipped differs from the two builds: $(cmp -l "$a" "$shipped" | wc -l) bytes"
  status=1
fi
if [ $status = 0 ]; then
  echo "check_reproducible: two builds at different paths and times, and ${shipped:-no given build}:" \
       "$(stat -c %s "$a") bytes, SHA-256 $(sha256sum "$a" | cut -d' ' -f1)"
fi
exit $status
