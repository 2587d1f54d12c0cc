#!/bin/bash
# Folder links for folder_guard_test, made afresh before every run. Wine
# cannot make them from inside, but a host symbolic link inside drive_c is
# what programs there see as a folder link. The links are relative: two lead
# to protected folders of the prefix (the Windows folder, and the folder
# holding the user's roaming and local application data), one into the
# Windows folder, and two to real folders in guard-real that the test makes
# a profile and the documents (a folder reached only through a link is
# judged by where it really is).
# usage: folder_guard_test.pre.sh <prefix dir>
set -euo pipefail
[ -d "$1/drive_c" ] || { echo "no prefix at $1" >&2; exit 1; }
base="$1/drive_c/scratch/guard-links"
real="$1/drive_c/scratch/guard-real"
user="$(id -un)"
[ -d "$1/drive_c/users/$user/AppData" ] || { echo "no AppData for $user in $1" >&2; exit 1; }
rm -rf "$base" "$real"
mkdir -p "$base" "$real/profile/Documents" "$real/docs/old"
ln -s ../../windows "$base/windows"
ln -s "../../users/$user/AppData" "$base/appdata-parent"
ln -s ../../windows/inf "$base/inf"
ln -s ../guard-real/profile "$base/far-profile"
ln -s ../guard-real/docs "$base/far-docs"
# Links whose names end in a blank and in a dot: a path through them keeps
# that name (the system drops a name's trailing blanks and dots only at a
# path's end, and one dot inside it), so they lead to the documents and to
# the Windows folder, while the same names without them lead nowhere.
[ -d "$1/drive_c/users/$user/Documents" ] || { echo "no Documents for $user in $1" >&2; exit 1; }
ln -s "../../users/$user/Documents" "$base/docs-blank "
ln -s ../../windows "$base/windows-dot."
