#!/bin/bash
# Builds cleanup.exe again from the same sources in a temporary folder of
# another path, with the sources' file times long past and another time
# zone, and checks that it is the same bytes as the given build
# (build/bin/cleanup.exe: the clone's path, its files' own times, the
# machine's zone); without a given build, builds twice that way, the second
# time at a third path, with the present file times and a third zone.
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
copy_sources "$first"
# The copy's files carry a time long past.
find "$first" -exec touch -h -d "2001-02-03 04:05:06" {} +
build_at "$first" "$work/a/build" Asia/Shanghai
a=$work/a/build/cleanup.exe
if [ -n "$shipped" ]; then
  b=$shipped
else
  second=$work/second-build/a/longer/path/to/the/sources
  copy_sources "$second"
  sleep 1  # a later second, whatever the build's own length
  build_at "$second" "$work/b-out" America/Sao_Paulo
  b=$work/b-out/cleanup.exe
fi

if ! cmp -s "$a" "$b"; then
  echo "two builds differ ($a, $b): $(cmp -l "$a" "$b" | wc -l) bytes; the first ones (offset, byte, byte):"
  cmp -l "$a" "$b" | head -8
  exit 1
fi
echo "check_reproducible: two builds at different paths, file times and time zones:" \
     "$(stat -c %s "$a") bytes, SHA-256 $(sha256sum "$a" | cut -d' ' -f1)"
