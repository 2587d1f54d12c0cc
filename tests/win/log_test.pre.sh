#!/bin/bash
# Temporary folders whose log folders or log file are links, made afresh
# before every run (Wine can't make links from inside; a host symbolic link
# in drive_c is a folder link to programs there). Each leads to a folder of
# another program holding an old cleanup.log that must stay as it is.
# usage: log_test.pre.sh <prefix dir>
set -euo pipefail
[ -d "$1/drive_c" ] || { echo "no prefix at $1" >&2; exit 1; }
base="$1/drive_c/scratch/loglinks"
rm -rf "$base"
for name in maker product hard; do
  mkdir -p "$base/$name/other/Orvanta" "$base/$name/temp"
  printf 'old line\r\n' > "$base/$name/other/cleanup.log"
  printf 'old line\r\n' > "$base/$name/other/Orvanta/cleanup.log"
done
# %TEMP%\Tavrin is a link; %TEMP%\Tavrin\Orvanta a link; the log a second
# name (hard link) of another file.
ln -s ../other "$base/maker/temp/Tavrin"
mkdir -p "$base/product/temp/Tavrin"
ln -s ../../other "$base/product/temp/Tavrin/Orvanta"
mkdir -p "$base/hard/temp/Tavrin/Orvanta"
ln "$base/hard/other/cleanup.log" "$base/hard/temp/Tavrin/Orvanta/cleanup.log"
# The log file asked for on the command line: a folder that is a link to
# another program's folder, and a file that is a second name of that
# program's file. Both must stay as they are.
req="$1/drive_c/scratch/logrequested"
rm -rf "$req"
mkdir -p "$req/other" "$req/plain"
printf 'old line\r\n' > "$req/other/theirs.log"
ln -s other "$req/linked"
ln "$req/other/theirs.log" "$req/plain/second.log"
