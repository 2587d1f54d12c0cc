#!/bin/bash
# Folder links for folder_guard_test, made afresh before every run. Wine
# cannot make them from inside, but a host symbolic link inside drive_c is
# what programs there see as a folder link. The links are relative and lead
# to protected folders of the prefix: the Windows folder, and the folder
# holding the user's roaming and local application data.
# usage: folder_guard_test.pre.sh <prefix dir>
set -euo pipefail
[ -d "$1/drive_c" ] || { echo "no prefix at $1" >&2; exit 1; }
base="$1/drive_c/scratch/guard-links"
user="$(id -un)"
[ -d "$1/drive_c/users/$user/AppData" ] || { echo "no AppData for $user in $1" >&2; exit 1; }
rm -rf "$base"
mkdir -p "$base"
ln -s ../../windows "$base/windows"
ln -s "../../users/$user/AppData" "$base/appdata-parent"
