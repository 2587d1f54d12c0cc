#!/bin/bash
# A folder link for restart_removal_test, made afresh before every run (Wine
# can't make one from inside; a host symbolic link inside drive_c is what
# programs there see as a folder link). It leads to a canary folder beside
# the tree that holds it.
# usage: restart_removal_test.pre.sh <prefix dir>
set -euo pipefail
[ -d "$1/drive_c" ] || { echo "no prefix at $1" >&2; exit 1; }
base="$1/drive_c/scratch/restart-links"
rm -rf "$base"
mkdir -p "$base/canary" "$base/tree/sub"
echo keep > "$base/canary/keep.txt"
ln -s ../../canary "$base/tree/sub/link"
