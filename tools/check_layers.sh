#!/bin/bash
# Checks that the program's folders include each other one way only:
#   app/ -> ui/ -> uninstall/ -> base/ -> log/
# A folder may include its own headers and those of the folders after it.
# Prints every include that goes the other way; exit 1 when there is one.
# usage: check_layers.sh [source root]
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
layers=(app ui uninstall base log)
status=0
for i in "${!layers[@]}"; do
  folder=${layers[$i]}
  allowed=$(IFS='|'; echo "${layers[*]:$i}")
  files=$(ls "$root/$folder"/*.h "$root/$folder"/*.cpp 2>/dev/null || true)
  [ -n "$files" ] || continue
  # shellcheck disable=SC2086
  wrong=$(grep -HnE '^#include "[a-z_]+/' $files | grep -vE "#include \"($allowed)/" || true)
  if [ -n "$wrong" ]; then
    echo "$wrong" | sed "s|^$root/||; s|\$|   <- $folder/ may include only ${allowed//|/, }|"
    status=1
  fi
done
if [ $status = 0 ]; then echo "check_layers: ${layers[*]} include one way only"; fi
exit $status
