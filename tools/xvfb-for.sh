#!/bin/bash
# Prints the display of an Xvfb kept for one folder and screen size, starting it
# when it is not running; it lives as long as the test or demo that started
# it (tools/own.sh ends it with them). usage: xvfb-for.sh <folder> <WxH>
#                                xvfb-for.sh --stop <folder> <WxH>   ends it
#
# Xvfb picks a free display number itself (-displayfd), so no two folders or
# sizes can ever share a screen. The number and the server's process id are
# remembered in <folder>.xvfb-<WxH>; a remembered server is reused only when it
# is still that Xvfb and its screen still has the size asked for, so nothing
# left from an earlier run can hand a test the wrong screen.
set -euo pipefail
stop=0
if [ "${1:-}" = "--stop" ]; then stop=1; shift; fi
dir=$1; size=$2
case "$size" in [0-9]*x[0-9]*) ;; *) echo "xvfb-for: bad size '$size'" >&2; exit 2 ;; esac
case "$dir" in /*) ;; *) dir=$(pwd)/$dir ;; esac
mkdir -p "$(dirname "$dir")"
state="$dir.xvfb-$size"
exec 9>"$state.lock"
flock 9

screen_size() { xdpyinfo -display ":$1" 2>/dev/null | awk '/dimensions:/ { print $2; exit }'; }
is_our_xvfb() { # pid display: that process is an Xvfb started by this script for that display
  local cmd
  cmd=$(tr '\0' ' ' 2>/dev/null <"/proc/$1/cmdline") || return 1
  case "$cmd" in Xvfb\ *-displayfd*) ;; *) return 1 ;; esac
  [ -e "/tmp/.X11-unix/X$2" ]
}

if [ $stop = 1 ]; then
  if [ -f "$state" ]; then
    read -r num pid <"$state" || true
    if [ -n "${num:-}" ] && [ -n "${pid:-}" ] && is_our_xvfb "$pid" "$num"; then kill "$pid" 2>/dev/null || true; fi
    rm -f "$state"
  fi
  exit 0
fi

if [ -f "$state" ]; then
  read -r num pid <"$state" || true
  if [ -n "${num:-}" ] && [ -n "${pid:-}" ] && is_our_xvfb "$pid" "$num"; then
    if [ "$(screen_size "$num")" = "$size" ]; then echo ":$num"; exit 0; fi
    kill "$pid" 2>/dev/null || true   # ours, but not answering with the right size
  fi
  rm -f "$state"
fi

out=$(mktemp)
trap 'rm -f "$out"' EXIT
setsid Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$out" >/dev/null 2>&1 </dev/null 9>&- &
pid=$!
for _ in $(seq 1 200); do
  num=$(head -n1 "$out" 2>/dev/null | tr -dc 0-9)
  if [ -n "$num" ]; then
    if [ "$(screen_size "$num")" = "$size" ]; then
      echo "$num $pid" >"$state"
      echo ":$num"; exit 0
    fi
  fi
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.05
done
kill "$pid" 2>/dev/null || true
echo "xvfb-for: Xvfb for $size did not start" >&2
exit 1
