#!/bin/bash
# README command 1: set up the machine, build cleanup.exe, install a stand-in
# Orvanta (with things that must survive next to it) in a fresh throwaway Wine
# prefix, and run the tool on it.
# With a DISPLAY, the window opens there and you use it. Without one, the demo
# starts its own Xvfb, presses Uninstall itself and takes screenshots.
# Meanwhile another program keeps a DLL of the install directory loaded, as
# Explorer keeps a shell extension: the tool removes the rest, renames that
# DLL and leaves it, its folder and the install directory for the next
# restart. The window then waits with Restart now and Later; the demo presses
# Restart now (under Wine the request runs the prefix's wineboot, which asks
# the windows to close and carries out the removals pending for the restart).
# It ends with a table of everything the product owned and every bystander,
# before, after the run and after the restart, the log the tool wrote, and
# the path of cleanup.exe.
# Exit code 0 when the tool ended with 0 and, for the unattended run, every
# item of the product was gone after the restart and nothing else was.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# The demo runs through tools/own.sh: when it ends, by itself, a failure or
# Ctrl-C, its Xvfb, its wineserver and every program it left are ended.
if [ -z "${CLEANUP_RUN:-}" ]; then exec bash "$root/tools/own.sh" bash "$0" "$@"; fi
bash "$root/tools/setup.sh"
bash "$root/tools/build.sh" --target cleanup stage_tool product_proc menuhook_dll held_file
build=${BUILD_DIR:-$root/build}
exe="$build/bin/cleanup.exe"
out="$build/demo"
prefix="$out/prefix"
shots="$out/screenshots"

# Leftovers of an earlier demo first, then a fresh prefix.
if [ -d "$prefix" ]; then WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true; fi
rm -rf "$prefix" "$prefix.lock" "$shots"
mkdir -p "$shots"
echo "== making a throwaway Wine prefix (about half a minute)"
# Wine themes the common controls of every program, Windows only those of
# programs that ask for version 6 of them (cleanup.exe does not): the
# classic look lets the progress bar show its own green, as on Windows.
bash "$root/tools/make-prefix.sh" "$prefix" win32 classic
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

demo="$prefix/drive_c/demo"
mkdir -p "$demo"
for f in cleanup.exe stage_tool.exe product_proc.exe menuhook_dll.dll held_file.exe; do
  cp "$build/bin/$f" "$demo/$f"
done

attended=1
if [ -z "${DISPLAY:-}" ]; then
  attended=0
  DISPLAY=$(bash "$root/tools/xvfb-for.sh" "$prefix" 1024x768)
fi
export DISPLAY

cleanup_wine() { wineserver -k 2>/dev/null || true; }
trap cleanup_wine EXIT

# stage_tool writes its lines through a file: the programs it starts keep
# its standard output open.
stage_tool() {
  local result=0
  (cd "$demo" && timeout 120 wine 'C:\demo\stage_tool.exe' "$@" >"$out/stage_tool.out" 2>/dev/null) || result=$?
  tr -d '\r' <"$out/stage_tool.out"
  return $result
}

echo "== staging Orvanta in C:\\Program Files\\Orvanta, with bystanders next to it"
stage_tool stage tray 3 >/dev/null || { echo "demo: staging failed" >&2; cat "$out/stage_tool.out" >&2; exit 1; }
stage_tool report | grep -v '^pending' >"$out/before.txt"

# A DLL of the product kept loaded by another program for the whole run.
held='C:\Program Files\Orvanta\shell\menu.dll'
held_dir="$prefix/drive_c/Program Files/Orvanta/shell"
mkdir -p "$held_dir"
cp "$build/bin/menuhook_dll.dll" "$held_dir/menu.dll"
ready="$prefix/drive_c/demo/held.ready"
rm -f "$ready"
echo "== another program keeps $held loaded (held_file.exe, as Explorer keeps a shell extension)"
(cd "$demo" && exec setsid wine 'C:\demo\held_file.exe' "$held" 600000 'C:\demo\held.ready' >/dev/null 2>&1) &
holder=$!
for _ in $(seq 1 240); do [ -f "$ready" ] && break; sleep 0.5; done
[ -f "$ready" ] || { echo "demo: held_file.exe did not load the DLL" >&2; exit 1; }
held_before=present

shot() { import -display "$DISPLAY" -window root "$shots/$1.png" 2>/dev/null && echo "$shots/$1.png"; }
# A digest of the status line's pixels (the window at $x,$y).
status_sig() { import -display "$DISPLAY" -window root -crop 155x26+$((x + 10))+$((y + 184)) -depth 8 ppm:- 2>/dev/null | md5sum; }
# The final words ("Uninstall success", "Uninstall failure" or the restart
# request) show for about a second before the window goes: once the status
# line differs from the one read during the run, one screenshot, kept only
# when it still shows the window's frame (its top-left pixel #ABABAB).
final_taken=
take_final() {
  [ -n "$final_taken" ] || [ "$(status_sig)" = "$running_sig" ] && return 0
  local file="$shots/4-final.png"
  import -display "$DISPLAY" -window root "$file" 2>/dev/null || return 0
  if [ "$(convert "$file" -crop 1x1+$x+$y -depth 8 txt:- 2>/dev/null | tail -1 | grep -o '#[0-9A-F]\{6\}')" = "#ABABAB" ]; then
    taken+=("final:   $file")
    final_taken=1
  else
    rm -f "$file"
  fi
}

# The program's visible window: "x y" of its top-left corner, once it has
# the picture's size.
window_origin() {
  local id geo
  for id in $(xdotool search --onlyvisible --classname cleanup.exe 2>/dev/null); do
    geo=$(xdotool getwindowgeometry --shell "$id" 2>/dev/null | tr '\n' ' ')
    if [[ $geo == *"WIDTH=342 HEIGHT=224"* ]]; then
      echo "$geo" | sed -E 's/.*X=([-0-9]+) Y=([-0-9]+) .*/\1 \2/'
      return 0
    fi
  done
  return 1
}

# The items and the pending removals once the run has ended (the window may
# still wait), before the restart.
after_run_taken=
held_there() { ls "$held_dir" 2>/dev/null | grep -q -e '^menu\.dll$' -e '^~cleanup-[0-9a-f]*\.del$'; }
record_after_run() {
  after_run_taken=1
  stage_tool report >"$out/after-run-full.txt" || true
  grep -v '^pending' "$out/after-run-full.txt" >"$out/after-run.txt" || true
  # The DLL is still there under the unique name the tool gave it.
  held_after_run=absent; held_there && held_after_run=present
  echo
  echo "== removals pending for the next restart"
  grep '^pending' "$out/after-run-full.txt" | cut -f2 | sed 's/^/   /' || echo "   (none)"
}
# The holder ends, as programs do when Windows restarts.
end_holder() {
  kill -9 -- -"$holder" 2>/dev/null || kill -9 "$holder" 2>/dev/null || true
  wait "$holder" 2>/dev/null || true
}

echo "== starting C:\\demo\\cleanup.exe"
(cd "$demo" && exec wine 'C:\demo\cleanup.exe') &
pid=$!
rc=
waiting=
taken=()
if [ $attended = 1 ]; then
  echo
  echo "   The uninstall window is open on your display ($DISPLAY)."
  echo "   Press Uninstall to remove the stand-in Orvanta and watch the status line"
  echo "   and the progress bar. The held DLL waits for a restart: the window then"
  echo "   offers Restart now and Later. Press Later: the demo then ends the program"
  echo "   that holds the DLL and restarts the prefix, as a restart of Windows would."
  echo "   (Cancel or the close button ends it without removing anything.)"
  echo
  set +e; wait $pid; rc=$?; set -e
else
  origin=
  for _ in $(seq 1 150); do
    origin=$(window_origin) && break
    sleep 0.2
  done
  if [ -z "$origin" ]; then
    echo "demo: the window did not appear" >&2
    kill $pid 2>/dev/null || true
    exit 1
  fi
  read -r x y <<<"$origin"
  echo "   window at ($x,$y), 342x224; pressing Uninstall"
  sleep 1
  taken+=("before:  $(shot 1-before)")
  idle_sig=$(status_sig)
  xdotool mousemove $((x + 212)) $((y + 198)) click 1
  sleep 1.5
  taken+=("during:  $(shot 2-during)")
  # The status line once it reads "Uninstalling": the final words differ.
  running_sig=$idle_sig
  for _ in $(seq 1 50); do
    running_sig=$(status_sig)
    [ "$running_sig" != "$idle_sig" ] && break
    sleep 0.1
  done
  # The progress bar shows once the product's programs, components and keys
  # are gone, and turns green at the next tick of its one-second timer.
  for _ in $(seq 1 80); do
    kill -0 $pid 2>/dev/null || break
    if [ "$(import -display "$DISPLAY" -window root -crop 1x1+$((x + 20))+$((y + 220)) -depth 8 txt:- 2>/dev/null |
           tail -1 | grep -o '#[0-9A-F]\{6\}')" = "#538E3A" ]; then
      taken+=("during:  $(shot 3-progress)")
      break
    fi
    take_final
    sleep 0.25
  done
  # Success ends the program after its final words; a restart ending waits
  # with Restart now back on the green face at Uninstall's place.
  waiting=
  for _ in $(seq 1 600); do
    kill -0 $pid 2>/dev/null || break
    take_final
    if [ "$(import -display "$DISPLAY" -window root -crop 1x1+$((x + 212))+$((y + 181)) -depth 8 txt:- 2>/dev/null |
           tail -1 | grep -o '#[0-9A-F]\{6\}')" = "#5E8F4D" ]; then
      sleep 1
      taken+=("waiting: $(shot 4-waiting)")
      waiting=1
      break
    fi
    sleep 0.1
  done
  if [ -n "$waiting" ]; then
    record_after_run
    # As at a restart, the program that holds the DLL has ended first.
    end_holder
    echo "== pressing Restart now"
    xdotool mousemove $((x + 212)) $((y + 198)) click 1
    for _ in $(seq 1 300); do kill -0 $pid 2>/dev/null || break; sleep 0.2; done
  fi
  if kill -0 $pid 2>/dev/null; then
    echo "demo: cleanup.exe did not end within a minute" >&2
    kill $pid 2>/dev/null || true
  fi
  set +e; wait $pid; rc=$?; set -e
  taken+=("after:   $(shot 5-after)")
fi
echo "== cleanup.exe ended with exit code $rc"

[ -n "$after_run_taken" ] || record_after_run
end_holder
if [ -n "$waiting" ]; then
  # The request's wineboot runs apart from the program: its end is awaited.
  echo "== the restart Restart now asked for"
  (unset DISPLAY; timeout 120 wineserver -w) || true
else
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  echo "== restarting the prefix (wineboot -r)"
  (unset DISPLAY; timeout 300 wine wineboot -r >/dev/null 2>&1; timeout 120 wineserver -w) || true
fi
stage_tool report | grep -v '^pending' >"$out/after.txt"
held_after=absent; held_there && held_after=present

echo
echo "== what the product owned, and what stood next to it"
{ paste -d '\t' "$out/before.txt" "$out/after-run.txt" "$out/after.txt"
  printf 'product\t%s\t%s\tx\t%s\tx\tx\t%s\tx\n' "$held_before" "DLL kept loaded during the run: $held (renamed for the restart)" \
    "$held_after_run" "$held_after"
} | awk -F'\t' '
  function state(kind, before, after) {
    if (kind == "canary" || kind == "maker") return (after == "present") ? "kept" : "REMOVED"
    return (after == "absent") ? (before == "present" ? "removed" : "absent") : "present"
  }
  BEGIN { printf "   %-8s %-8s %-10s %-14s %s\n", "item", "before", "after run", "after restart", "what"; bad = 0 }
  {
    kind = $1; before = $2; label = $3; run = $5; after = $8
    printf "   %-8s %-8s %-10s %-14s %s\n", kind, before, state(kind, before, run), state(kind, before, after), label
    if ((kind == "product" && after != "absent") || (kind != "product" && after != "present")) bad++
  }
  END { exit bad > 0 }' && all_done=1 || all_done=0

log=$(find "$prefix/drive_c/users" -path '*Temp/Tavrin/Orvanta/cleanup.log' | head -1)
echo
echo "== the log: $log"
[ -n "$log" ] && tr -d '\r' <"$log"
if [ ${#taken[@]} -gt 0 ]; then
  echo
  echo "== screenshots"
  printf '   %s\n' "${taken[@]}"
fi
echo
echo "cleanup.exe, ready to copy to a Windows PC: $exe"

if [ "$rc" != 0 ]; then exit 1; fi
if [ $attended = 0 ] && [ $all_done = 0 ]; then
  echo "demo: the product was not removed completely, or a bystander was removed" >&2
  exit 1
fi
exit 0
