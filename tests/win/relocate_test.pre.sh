#!/bin/bash
# For relocate_test, made afresh before every run: an application-data folder
# whose "Tavrin" entry is a host symbolic link that leads nowhere. Programs in
# the prefix find no such file or folder there, yet can't make the folder
# either: the case of a maker's folder that can't be created.
# usage: relocate_test.pre.sh <prefix dir>
set -euo pipefail
[ -d "$1/drive_c" ] || { echo "no prefix at $1" >&2; exit 1; }
base="$1/drive_c/scratch/appdata-blocked"
rm -rf "$base"
mkdir -p "$base"
ln -s nowhere "$base/Tavrin"
# An application-data folder whose "Tavrin" is a link to a folder that
# holds a bystander's "cleanup.exe". (Wine moves a host link's target, not
# the link, so the test can't move a link into place itself.)
links="$1/drive_c/scratch/startup-links"
rm -rf "$links"
mkdir -p "$links/canary" "$links/folder-appdata"
printf "the canary's own file" > "$links/canary/cleanup.exe"
ln -s ../canary "$links/folder-appdata/Tavrin"
