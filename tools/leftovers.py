#!/usr/bin/python3
"""Lists, and with --end ends, the processes of one run of a test command or of
one checkout: Xvfb servers, wineservers, Windows programs, and whatever they
became (a new session, a daemon). Each of them inherits its starter's
environment, so they are known by it:
  --run <id>         CLEANUP_RUN=<id> (tools/own.sh gives each command one)
  --checkout <dir>   CLEANUP_CHECKOUT=<dir>, or a WINEPREFIX inside <dir> or a
                     --build folder
Processes of other checkouts and runs carry other values and are left alone;
so are this script, its callers and its own helpers.

usage: leftovers.py [--end] [--quiet] (--run <id> | --checkout <dir> [--build <dir>])
Exit code: 0 when none is left (after --end: none could stay), 1 otherwise.
"""

import os
import signal
import sys
import time


def parent(pid):
    try:
        with open("/proc/%d/stat" % pid, "rb") as f:
            stat = f.read()
        return int(stat[stat.rindex(b")") + 2:].split()[1])
    except (OSError, ValueError, IndexError):
        return 0


def ancestors(pid):
    seen = set()
    while pid > 1 and pid not in seen:
        seen.add(pid)
        pid = parent(pid)
    return seen


def describe(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return f.read().replace(b"\0", b" ").decode("utf-8", "replace").strip()[:160]
    except OSError:
        return "?"


def matching(run, checkouts):
    own = ancestors(os.getpid())
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        pid = int(name)
        if pid in own or os.getpid() in ancestors(pid):
            continue
        try:
            with open("/proc/%d/environ" % pid, "rb") as f:
                env = f.read().split(b"\0")
        except OSError:
            continue
        hit = False
        for entry in env:
            if run is not None:
                hit = entry == b"CLEANUP_RUN=" + run
            else:
                hit = any(entry == b"CLEANUP_CHECKOUT=" + c or entry.startswith(b"WINEPREFIX=" + c + b"/")
                          for c in checkouts)
            if hit:
                break
        if hit:
            found.append(pid)
    return found


def main(argv):
    end = quiet = False
    run = None
    checkouts = []
    args = list(argv)
    while args:
        a = args.pop(0)
        if a == "--end":
            end = True
        elif a == "--quiet":
            quiet = True
        elif a == "--run" and args:
            run = args.pop(0).encode()
        elif a in ("--checkout", "--build") and args:
            checkouts.append(os.path.realpath(args.pop(0)).encode())
        else:
            sys.stderr.write(__doc__)
            return 2
    if (run is None) == (not checkouts):
        sys.stderr.write(__doc__)
        return 2
    found = matching(run, checkouts)
    if not quiet:
        for pid in found:
            print("left running: %d %s" % (pid, describe(pid)))
    if not end:
        return 1 if found else 0
    # A process may start another while the others end: a few rounds.
    for _ in range(20):
        if not found:
            return 0
        for pid in found:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:  # ended meanwhile
                pass
        time.sleep(0.05)
        found = matching(run, checkouts)
    for pid in found:
        print("could not end: %d %s" % (pid, describe(pid)), file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
