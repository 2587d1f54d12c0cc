#!/bin/bash
# A folder link for trust_test, made afresh before every run (Wine can't
# make one from inside; a host symbolic link inside drive_c is what programs
# there see as a folder link). It leads to a plain folder beside it.
# usage: trust_test.pre.sh <prefix dir>
set -euo pipefail
[ -d "$1/drive_c" ] || { echo "no prefix at $1" >&2; exit 1; }
base="$1/drive_c/scratch/trust-links"
rm -rf "$base"
mkdir -p "$base/real/sub" "$base/way"
echo keep > "$base/real/sub/keep.exe"
ln -s ../real "$base/way/folder-link"
