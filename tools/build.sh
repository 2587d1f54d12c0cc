#!/bin/bash
# Configures and builds everything (cleanup.exe, test programs, fixtures,
# native tests) in build/. Run after tools/setup.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
      -DCMAKE_BUILD_TYPE=Release >/dev/null
# One job more than there are cores: the external projects' configure steps
# and the links leave a core idle otherwise (167 s against 149 s on 2 cores).
cmake --build "$build" -j"$(( $(nproc) + 1 ))" "$@"
