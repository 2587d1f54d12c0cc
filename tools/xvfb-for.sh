#!/bin/bash
# Prints the display of an Xvfb kept for one folder and screen size, starting it
# when it is not running. usage: xvfb-for.sh <folder> <WxH>
set -euo pipefail
dir=$1; size=$2
key=$(printf '%s %s' "$dir" "$size" | cksum | cut -d' ' -f1)
num=$(( 100 + key % 800 ))
exec 9>"/tmp/.cleanup-xvfb-$num.lock"
flock 9
if [ -e "/tmp/.X11-unix/X$num" ] && xdpyinfo -display ":$num" >/dev/null 2>&1; then
  echo ":$num"; exit 0
fi
rm -f "/tmp/.X$num-lock" "/tmp/.X11-unix/X$num"
setsid Xvfb ":$num" -screen 0 "${size}x24" -nolisten tcp >/dev/null 2>&1 </dev/null 9>&- &
for i in $(seq 1 100); do
  if [ -e "/tmp/.X11-unix/X$num" ]; then echo ":$num"; exit 0; fi
  sleep 0.05
done
echo "xvfb-for: Xvfb :$num did not start" >&2
exit 1
